#!/bin/sh
# Starts the station display, or with "--karte-vorladen" fills its tile cache, on the
# installation folder /var/lib/wachtafel (WACHTAFEL_INSTALLDIR chooses another one).
: "${WACHTAFEL_INSTALLDIR:=/var/lib/wachtafel}"
export WACHTAFEL_INSTALLDIR
exec /usr/lib/wachtafel/wachtafel "$@"
