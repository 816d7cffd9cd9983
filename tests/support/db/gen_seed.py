#!/usr/bin/env python3
"""Writes seed.sql: the demo data of the OPX test database.

The data describes a station at 50.18 N 8.51 E (Kronberg/Oberursel/Bad Homburg area) on an
ordinary day: deployments of the last week, units with their radio status, hydrants around the
station, road closures, two status tableaus, a report template with its tags, first-aid posts
with patients and the status rows of the connector clients. Every time is written relative to
NOW(), so "the last days" stay true whenever the database is created. Hydrants come from a fixed
pseudo-random sequence, so the output is the same on every run.

Run: python3 tests/support/db/gen_seed.py > tests/support/db/seed.sql
The figures that tests rely on are listed in README.md next to this script.
"""

STATION_LAT = 50.18
STATION_LON = 8.51


def q(value):
    """SQL literal of a value: NULL, a number or a quoted text."""
    if value is None:
        return "NULL"
    if isinstance(value, (int, float)):
        return repr(value)
    return "'" + str(value).replace("\\", "\\\\").replace("'", "''") + "'"


def ago(minutes):
    """Time literal 'minutes ago' (negative values lie in the future)."""
    if minutes >= 0:
        return f"NOW() - INTERVAL {minutes} MINUTE"
    return f"NOW() + INTERVAL {-minutes} MINUTE"


def insert(table, columns, rows, out):
    out.append(f"INSERT INTO {table} ({', '.join(columns)}) VALUES")
    lines = []
    for row in rows:
        lines.append("  (" + ", ".join(row) + ")")
    out.append(",\n".join(lines) + ";")
    out.append("")


KRONBERG = ("61476", "Kronberg im Taunus")
OBERURSEL = ("61440", "Oberursel (Taunus)")
HOMBURG = ("61348", "Bad Homburg v. d. Höhe")

# Deployments, oldest first. Fields: minutes ago, type, keyword, keyword in plain text, message,
# object, street, house number, (postcode, town), district, status, storm priority, latitude
# text, longitude text, caller.
DEPLOYMENTS = [
    (9790, "Brand", "F1 Brandmeldeanlage", "Brandmeldeanlage ausgelöst", "BMA Meldergruppe 12 ausgelöst",
     "Hochtaunus-Kliniken", "Zeppelinstraße", "20", HOMBURG, "Kernstadt", "Geschlossen", "0", "50.2289", "8.6247", "Brandmeldeanlage"),
    (9310, "RD", "RD 1", "Rettungsdienst Notfall", "Person kollabiert im Supermarkt",
     "Supermarkt", "Frankfurter Landstraße", "2", OBERURSEL, "Weißkirchen", "Geschlossen", "0", "50.1786", "8.6004", "Anrufer Notruf 112"),
    (8660, "THL", "TH1 Ölspur", "Betriebsmittelspur", "Ölspur ca. 200 m nach Motorschaden",
     "", "Hohemarkstraße", "", OBERURSEL, "Kernstadt", "Geschlossen", "0", "50.2102", "8.5608", "Polizei Oberursel"),
    (8120, "Brand", "B1 Mülleimerbrand", "Kleinbrand Mülleimer", "Brennender Papierkorb am Bahnhof",
     "Bahnhof Kronberg", "Bahnhofstraße", "", KRONBERG, "Kernstadt", "Geschlossen", "0", "-1", "-1", "Passant"),
    (7480, "THL", "TH1 Tür öffnen", "Türöffnung für Rettungsdienst", "Hausnotruf, Person reagiert nicht",
     "", "Kirdorfer Straße", "61", HOMBURG, "Kirdorf", "Geschlossen", "0", "50.2371", "8.6219", "Hausnotruf"),
    (6930, "Unwetter", "Unwetter Baum auf Straße", "Baum auf Fahrbahn", "Baum nach Sturmböe auf Fahrbahn",
     "", "Altkönigstraße", "", OBERURSEL, "Oberstedten", "Geschlossen", "1", "50.2124", "8.5941", "Anrufer Notruf 112"),
    (6415, "Unwetter", "Unwetter Ast droht zu fallen", "Ast droht zu fallen", "Großer Ast hängt über Gehweg",
     "Grundschule", "Schulstraße", "3", OBERURSEL, "Stierstadt", "Geschlossen", "2", "50.1889", "8.5912", "Hausmeister"),
    (5870, "RD", "RD 2 Notarzt", "Rettungsdienst mit Notarzt", "Verdacht auf Herzinfarkt",
     "", "Dorfstraße", "14", HOMBURG, "Gonzenheim", "Geschlossen", "0", "50.2213", "8.6388", "Anrufer Notruf 112"),
    (5320, "Brand", "F2 Küchenbrand", "Brand in Küche", "Topf auf Herd, Rauch in Wohnung",
     "", "Oberhöchstädter Straße", "8", KRONBERG, "Oberhöchstadt", "Geschlossen", "0", "50.1893", "8.5318", "Anrufer Notruf 112"),
    (4790, "ABC", "ABC1 Gasgeruch", "Gasgeruch im Gebäude", "Gasgeruch im Treppenhaus",
     "", "Ludwigstraße", "5", OBERURSEL, "Bommersheim", "Geschlossen", "0", "0", "0", "Anrufer Notruf 112"),
    (4210, "THL", "TH2 Person in Aufzug", "Person in Aufzug eingeschlossen", "Aufzug zwischen 3. und 4. OG stehen geblieben",
     "Wohnanlage am Urselbach", "Adenauerallee", "17", OBERURSEL, "Kernstadt", "Geschlossen", "0", "50.2011", "8.5796", "Notrufsystem Aufzug"),
    (3650, "Brand", "B1 Flächenbrand klein", "Kleiner Flächenbrand", "Böschung brennt auf ca. 20 m²",
     "", "Am Weißen Berg", "", OBERURSEL, "Weißkirchen", "Geschlossen", "0", "50.1769", "8.6061", "Lokführer"),
    (3110, "RD", "RD 1", "Rettungsdienst Notfall", "Sturz vom Fahrrad, Kopfplatzwunde",
     "", "Schönberger Straße", "", KRONBERG, "Schönberg", "Geschlossen", "0", "50.1779", "8.5158", "Passant"),
    (2540, "Brand", "F1 Rauchmelder", "Rauchmelder ausgelöst", "Rauchmelder piept in Nachbarwohnung",
     "", "Louisenstraße", "88", HOMBURG, "Kernstadt", "Geschlossen", "0", "50.2268", "8.6141", "Nachbarin"),
    (1990, "THL", "TH1 Wasser in Gebäude", "Wasserschaden", "Wasserrohrbruch im Keller",
     "Kita Sonnenschein", "Kronberger Straße", "12", OBERURSEL, "Bommersheim", "Geschlossen", "0", "", "", "Kita-Leitung"),
    (1500, "RD", "RD 1", "Rettungsdienst Notfall", "Atemnot",
     "", "Hauptstraße", "30", KRONBERG, "Oberhöchstadt", "Geschlossen", "0", "50.1884", "8.5339", "Anrufer Notruf 112"),
    (1310, "Unwetter", "Unwetter Baum auf Straße", "Baum auf Fahrbahn", "Baum blockiert Zufahrt Feldweg",
     "", "Feldbergstraße", "", OBERURSEL, "Oberstedten", "Geschlossen", "3", "50.2143", "8.5963", "Landwirt"),
    (1260, "Brand", "F1 Brandmeldeanlage", "Brandmeldeanlage ausgelöst", "BMA ausgelöst, Täuschungsalarm durch Handwerker",
     "Taunus-Carré", "Frankfurter Landstraße", "50", OBERURSEL, "Weißkirchen", "Geschlossen", "0", "50.1801", "8.5986", "Brandmeldeanlage"),
    (1010, "THL", "TH1 Tür öffnen", "Türöffnung", "Kind allein in Wohnung, Tür ins Schloss gefallen",
     "", "Burgweg", "4", KRONBERG, "Kernstadt", "Geschlossen", "0", "50.1839", "8.5062", "Mutter"),
    (840, "RD", "RD 2 Notarzt", "Rettungsdienst mit Notarzt", "Bewusstlose Person",
     "Kurhaus", "Kaiser-Friedrich-Promenade", "", HOMBURG, "Kernstadt", "Geschlossen", "0", "50.2261", "8.6171", "Anrufer Notruf 112"),
    (655, "Brand", "B1 Mülleimerbrand", "Kleinbrand Mülleimer", "Container brennt an Schule",
     "Gesamtschule", "Eichwäldchenweg", "", OBERURSEL, "Stierstadt", "Geschlossen", "0", "50.1872", "8.5867", "Polizei Oberursel"),
    (480, "RD", "RD 1", "Rettungsdienst Notfall", "Person gestürzt, Verdacht auf Hüftfraktur",
     "", "Gonzenheimer Straße", "9", HOMBURG, "Gonzenheim", "Geschlossen", "0", "50.2224", "8.6357", "Hausnotruf"),
    (310, "THL", "TH1 Ölspur", "Betriebsmittelspur", "Dieselspur im Kreisel",
     "", "Hessenring", "", HOMBURG, "Kirdorf", "Geschlossen", "0", "50.2395", "8.6248", "Polizei Bad Homburg"),
    (200, "THL", "TH1 VU", "Verkehrsunfall", "Zwei PKW, keine Verletzten, Betriebsmittel laufen aus",
     "", "Frankfurter Straße", "", KRONBERG, "Kernstadt", "Geschlossen", "0", "50.1826", "8.5126", "Polizei Königstein"),
    # still open
    (120, "Unwetter", "Unwetter Wasser im Keller", "Wasser im Keller", "Keller ca. 20 cm unter Wasser",
     "", "Lindenstraße", "7", OBERURSEL, "Stierstadt", "Unwetter", "2", "", "", "Anrufer Notruf 112"),
    (100, "Unwetter", "Unwetter Baum auf Straße", "Baum auf Fahrbahn", "Baum blockiert Fahrbahn nach Sturmböe",
     "", "Weißkirchener Straße", "", OBERURSEL, "Weißkirchen", "Unwetter", "1", "0", "0", "Busfahrer"),
    (80, "Brand", "B1 Mülleimerbrand", "Kleinbrand Mülleimer", "Brennender Mülleimer an Bushaltestelle",
     "", "Kurmainzer Straße", "", OBERURSEL, "Bommersheim", "Erfasst", "0", "-1", "-1", "Passant"),
    (58, "RD", "RD 1", "Rettungsdienst Notfall", "Person gestürzt, ansprechbar",
     "Seniorenresidenz am Kurpark", "Kaiser-Friedrich-Promenade", "40", HOMBURG, "Kernstadt", "Disponiert", "0", "50.2262", "8.6165", "Pflegepersonal"),
    (35, "THL", "TH1 VU eingeklemmt", "Verkehrsunfall mit eingeklemmter Person", "PKW gegen Baum, Fahrer eingeklemmt",
     "", "Hohemarkstraße", "", OBERURSEL, "Kernstadt", "Alarmiert", "0", "50.2105", "8.5580", "Anrufer Notruf 112"),
    (12, "Brand", "F2 Wohnungsbrand", "Brand in Wohnung", "Rauch aus Fenster 2. OG, Person vermutlich in Wohnung",
     "Mehrfamilienhaus", "Friedrichstraße", "14", KRONBERG, "Schönberg", "Alarmiert", "0", "50.18012", "8.51047", "Nachbar"),
]
FIRST_NUMBER = 26001

# Units: call name, vehicle, station, radio status, may be dispatched, deployment (index into
# DEPLOYMENTS counted from the end: -1 = newest), crew, minutes since the last status.
UNITS = [
    ("Florian Kronberg 1-46-1", "HLF 20", "Feuerwache Kronberg", "4", "1", -1, 9, 6),
    ("Florian Kronberg 2-44-1", "LF 10", "Feuerwehr Oberhöchstadt", "3", "1", -1, 9, 9),
    ("Florian Oberursel 1-11-1", "KdoW", "Feuerwache Oberursel", "4", "1", -2, 1, 29),
    ("Florian Oberursel 1-46-1", "HLF 20", "Feuerwache Oberursel", "4", "1", -2, 9, 28),
    ("Florian Oberursel 1-52-1", "RW", "Feuerwache Oberursel", "3", "1", -2, 3, 31),
    ("Rotkreuz Oberursel 1-83-1", "RTW", "Rettungswache Oberursel", "4", "1", -2, 2, 27),
    ("Rotkreuz Oberursel 1-83-2", "RTW", "Rettungswache Oberursel", "3", "1", -3, 2, 55),
    ("Florian Oberursel 1-10-1", "ELW 1", "Feuerwache Oberursel", "2", "1", None, 2, 180),
    ("Florian Oberursel 1-46-2", "HLF 20", "Feuerwache Oberursel", "2", "1", None, 9, 185),
    ("Florian Oberursel 1-33-1", "DLK 23/12", "Feuerwache Oberursel", "2", "1", None, 3, 600),
    ("Florian Oberursel 1-24-1", "TLF 4000", "Feuerwache Oberursel", "6", "0", None, 3, 2900),
    ("Florian Oberursel 1-19-1", "MTF", "Feuerwache Oberursel", "2", "1", None, 9, 1400),
    ("Florian Oberursel 2-44-1", "LF 10", "Feuerwehr Bommersheim", "2", "1", None, 9, 4700),
    ("Florian Oberursel 3-44-1", "LF 10", "Feuerwehr Stierstadt", "1", "1", None, 9, 40),
    ("Florian Oberursel 4-44-1", "LF 10", "Feuerwehr Weißkirchen", "2", "1", None, 9, 90),
    ("Florian Oberursel 5-44-1", "LF 10", "Feuerwehr Oberstedten", "2", "0", None, 6, 1300),
    ("Florian Bad Homburg 1-46-1", "HLF 20", "Feuerwache Bad Homburg", "2", "1", None, 9, 470),
    ("Florian Bad Homburg 1-33-1", "DLK 23/12", "Feuerwache Bad Homburg", "5", "1", None, 3, 2),
    ("Rettung Bad Homburg 1-82-1", "NEF", "Rettungswache Bad Homburg", "1", "1", None, 2, 20),
    ("Rotkreuz Kronberg 1-85-1", "KTW", "Rettungswache Kronberg", "6", "0", None, 2, 700),
]

# Status colours, decimal numbers in blue-green-red order. Every one is light enough for the dark
# text (#101214) that the demo templates write on them (contrast ratio at least 4.5:1).
STATUS_COLOURS = {
    1: 0x00FF00,   # free on air: green
    2: 0x50B000,   # at the station: middle green (#00b050)
    3: 0x00FFFF,   # on the way: yellow
    4: 0x0080FF,   # at the scene: orange
    5: 0x0000FF,   # request to talk: red (255)
    6: 0x808080,   # out of service: grey
    7: 0xFF8000,   # patient on board: blue
    8: 0xFFFF00,   # at the hospital: cyan
    9: 0xFF80C0,   # other: light purple (#c080ff)
}

# Caption colours: every pair of background and text has a contrast ratio of at least 4.5:1
# (white text on pure red has only 4:1, so red captions get black text).
WHITE = 0xFFFFFF
BLACK = 0x000000
RED = 0x0000FF
GREY = 0x808080
DARKGREEN = 0x008000
BLUE = 0xFF0000

# Tableaus: id, name, width, height, cells (row, column, call name or None, caption, bg, fg).
TABLEAUS = [
    (1, "Feuerwache Oberursel", 3, 4, [
        (1, 1, None, "Führung", RED, BLACK),
        (2, 1, "Florian Oberursel 1-11-1", None, None, None),
        (3, 1, "Florian Oberursel 1-10-1", None, None, None),
        # row 4 of column 1 has no cell on purpose
        (1, 2, None, "Löschzug", RED, BLACK),
        (2, 2, "Florian Oberursel 1-46-1", None, None, None),
        (3, 2, "Florian Oberursel 1-46-2", None, None, None),
        (4, 2, "Florian Oberursel 1-33-1", None, None, None),
        (1, 3, None, "Sonderfahrzeuge", GREY, BLACK),
        (2, 3, "Florian Oberursel 1-24-1", None, None, None),
        (3, 3, "Florian Oberursel 1-52-1", None, None, None),
        (4, 3, "Florian Oberursel 1-19-1", None, None, None),
    ]),
    (2, "Stadtteilwehren und Rettungsdienst", 2, 5, [
        (1, 1, None, "Stadtteile", DARKGREEN, WHITE),
        (2, 1, "Florian Oberursel 2-44-1", None, None, None),
        (3, 1, "Florian Oberursel 3-44-1", None, None, None),
        (4, 1, "Florian Oberursel 4-44-1", None, None, None),
        (5, 1, "Florian Oberursel 5-44-1", None, None, None),
        (1, 2, None, "Rettungsdienst", BLUE, WHITE),
        (2, 2, "Rotkreuz Oberursel 1-83-1", None, None, None),
        (3, 2, "Rotkreuz Oberursel 1-83-2", None, None, None),
        (4, 2, "Rettung Bad Homburg 1-82-1", None, None, None),
        (5, 2, None, "", WHITE, 0),
    ]),
    # Tableau of the demo page "main.txt": every unit, 8 columns by 6 rows; positions without a
    # cell row stay empty on purpose.
    (3, "Alle Einsatzmittel", 8, 6, [
        (1, 1, None, "Führung", 212, WHITE),
        (2, 1, "Florian Oberursel 1-11-1", None, None, None),
        (3, 1, "Florian Oberursel 1-10-1", None, None, None),
        (1, 2, None, "Löschzug", 212, WHITE),
        (2, 2, "Florian Oberursel 1-46-1", None, None, None),
        (3, 2, "Florian Oberursel 1-46-2", None, None, None),
        (4, 2, "Florian Oberursel 1-33-1", None, None, None),
        (5, 2, "Florian Oberursel 1-52-1", None, None, None),
        (1, 3, None, "Sonderfahrzeuge", 212, WHITE),
        (2, 3, "Florian Oberursel 1-24-1", None, None, None),
        (3, 3, "Florian Oberursel 1-19-1", None, None, None),
        (1, 4, None, "Stadtteile", 3308846, WHITE),
        (2, 4, "Florian Oberursel 2-44-1", None, None, None),
        (3, 4, "Florian Oberursel 3-44-1", None, None, None),
        (4, 4, "Florian Oberursel 4-44-1", None, None, None),
        (5, 4, "Florian Oberursel 5-44-1", None, None, None),
        (1, 5, None, "Kronberg", 12608789, WHITE),
        (2, 5, "Florian Kronberg 1-46-1", None, None, None),
        (3, 5, "Florian Kronberg 2-44-1", None, None, None),
        (1, 6, None, "Bad Homburg", 10105706, WHITE),
        (2, 6, "Florian Bad Homburg 1-46-1", None, None, None),
        (3, 6, "Florian Bad Homburg 1-33-1", None, None, None),
        (1, 7, None, "Rettungsdienst", 2631878, WHITE),
        (2, 7, "Rotkreuz Oberursel 1-83-1", None, None, None),
        (3, 7, "Rotkreuz Oberursel 1-83-2", None, None, None),
        (4, 7, "Rettung Bad Homburg 1-82-1", None, None, None),
        (5, 7, "Rotkreuz Kronberg 1-85-1", None, None, None),
        (1, 8, None, "Reserve", 5592405, WHITE),
    ]),
]

DEPESCHE = """<html>
<head><meta charset="utf-8"><title>Einsatzdepesche <%EINSATZNUMMER%></title></head>
<body style="font-family: Arial, Helvetica, sans-serif; font-size: 11pt;">
<h1>Einsatzdepesche</h1>
<table cellpadding="3">
<tr><td><b>Einsatznummer:</b></td><td><%EINSATZNUMMER%></td></tr>
<tr><td><b>Alarmzeit:</b></td><td><%ALARMZEIT%></td></tr>
<tr><td><b>Stichwort:</b></td><td><%STICHWORT%></td></tr>
<tr><td><b>Meldung:</b></td><td><%MELDUNG%></td></tr>
<tr><td><b>Einsatzort:</b></td><td><%EINSATZORT%></td></tr>
<tr><td><b>Melder:</b></td><td><%MELDER%></td></tr>
</table>
<h2>Alarmierte Einsatzmittel</h2>
<pre><%ALARMIERTE_EM%></pre>
<h2>Anfahrt</h2>
</body>
</html>
"""

DEPESCHE_TEXT = """EINSATZDEPESCHE <%EINSATZNUMMER%>
==============================
Alarmzeit:  <%ALARMZEIT%>
Stichwort:  <%STICHWORT%>
Meldung:    <%MELDUNG%>
Einsatzort: <%EINSATZORT%>
Melder:     <%MELDER%>

Alarmierte Einsatzmittel:
<%ALARMIERTE_EM%>
"""

# Report tags: tag, statement (or no SELECT: the deployment's own row), row template, note.
TAGS = [
    ("<%ALARMZEIT%>", "EINSAETZE", "<%EROEFF|FORMATDATE=DD.MM.YYYY HH:NN%> Uhr", "Eröffnung des Einsatzes"),
    ("<%STICHWORT%>", "EINSAETZE", "<%STICHWORT%> (<%STICHWORT_KLARTEXT%>)", "Stichwort mit Klartext"),
    ("<%MELDUNG%>", "EINSAETZE", "<%MELDUNG|DEFAULT=keine Meldung%>", "Meldebild"),
    ("<%MELDER%>", "EINSAETZE", "<%MELDER|DEFAULT=unbekannt%>", "Meldender"),
    ("<%EINSATZORT%>",
     "SELECT OBJEKTNAME, STRASSE, HAUSNUMMER, PLZ, ORT, ORTSTEIL FROM EINSAETZE WHERE EINSATZNUMMER=<%EINSATZNUMMER%>",
     "<%OBJEKTNAME%> <%STRASSE%> <%HAUSNUMMER%>, <%PLZ%> <%ORT%> (<%ORTSTEIL%>)", "Einsatzort, eine Zeile"),
    ("<%ALARMIERTE_EM%>",
     "SELECT RUFNAME, FAHRZEUG, BESATZUNG FROM EINSATZMITTEL WHERE EINSATZNUMMER=<%EINSATZNUMMER%> ORDER BY RUFNAME",
     "<%RUFNAME|LENGTH=28%> <%FAHRZEUG|LENGTH=10%> Besatzung <%BESATZUNG|FORMAT=0%>", "Eine Zeile je Einsatzmittel"),
    # Tags of the spoken announcement
    ("<%STICHWORT_KLARTEXT%>", "EINSAETZE", "<%STICHWORT_KLARTEXT%>", "Ansage: Stichwort im Klartext"),
    ("<%ORTSTEIL%>", "EINSAETZE", "<%ORTSTEIL%>", "Ansage: Ortsteil"),
    ("<%OBJEKTNAME%>", "EINSAETZE", "<%OBJEKTNAME%>", "Ansage: Objekt"),
    ("<%STRASSE%>", "EINSAETZE", "<%STRASSE%>", "Ansage: Straße"),
    ("<%HAUSNUMMER%>", "EINSAETZE", "<%HAUSNUMMER%>", "Ansage: Hausnummer"),
]

HYDRANT_STREETS = [
    "Friedrichstraße", "Hainstraße", "Frankfurter Straße", "Schönberger Straße", "Am Schanzenfeld",
    "Hainstraße", "Wilhelm-Bonn-Straße", "Im Brühl", "Le-Lavandou-Straße", "Talweg",
    "Katharinenstraße", "Tanzhausstraße", "Doppesstraße", "Heinrich-Winter-Straße",
]

# Road closures and obstructions: name, description, street, town, lat, lon, start and end in
# minutes ago (negative = in the future).
CLOSURES = [
    ("Vollsperrung", "Kanalarbeiten", "Friedrich-Ebert-Straße", "Kronberg im Taunus", 50.1812, 8.5071, 4320, -14400),
    ("Teilsperrung", "Fahrbahnverengung, Baustellenampel", "Frankfurter Straße", "Oberursel (Taunus)", 50.2001, 8.5802, 1440, -2880),
    ("Behinderungen", "Wochenmarkt, Zufahrt eingeschränkt", "Louisenstraße", "Bad Homburg v. d. Höhe", 50.2268, 8.6172, 120, -360),
    ("Vollsperrung", "Brückenprüfung, Umleitung ausgeschildert", "B 455", "Oberursel (Taunus)", None, None, 60, -300),
    ("Vollsperrung", "Baumfällarbeiten", "Borngasse", "Kronberg im Taunus", 50.1895, 8.5322, 7200, 2880),
    ("Teilsperrung", "Leitungsarbeiten", "Pfingstbrunnenstraße", "Oberursel (Taunus)", 50.1877, 8.5890, 180, 10),
    ("Vollsperrung", "Straßenfest", "Frankfurter Landstraße", "Bad Homburg v. d. Höhe", 50.2221, 8.6399, -2880, -4320),
    # On the straight way east from the station: the demo's route goes around it (demo/route).
    ("Vollsperrung", "Wasserrohrbruch, Umleitung über die Kirchgasse", "Frankfurter Straße", "Kronberg im Taunus", 50.18, 8.5465, 600, -20160),
]

# First-aid posts: name, red, yellow, green capacity, start and end in minutes ago.
POSTS = [
    ("UHS Laternenfest Kurpark", 2, 4, 10, 300, -420),
    ("UHS Brunnenfest Marktplatz", 1, 3, 8, 120, -600),
    ("UHS Stadtlauf Kronberg", 1, 2, 6, 4500, 4200),
]

# Patients: at a post (1) or not (0), post, triage, entry and exit in minutes ago (None = still
# there), triage tag, finding.
PATIENTS = [
    (1, "UHS Laternenfest Kurpark", "Rot", 40, None, "LF-001", "Synkope, Kopfverletzung"),
    (1, "UHS Laternenfest Kurpark", "Gelb", 95, None, "LF-002", "Allergische Reaktion"),
    (1, "UHS Laternenfest Kurpark", "Gelb", 150, 90, "LF-003", "Kreislaufprobleme"),
    (1, "UHS Laternenfest Kurpark", "Grün", 30, None, "LF-004", "Schnittwunde Hand"),
    (1, "UHS Laternenfest Kurpark", "Grün", 55, None, "LF-005", "Insektenstich"),
    (1, "UHS Laternenfest Kurpark", "Grün", 70, None, "LF-006", "Umknicktrauma Sprunggelenk"),
    (1, "UHS Laternenfest Kurpark", "Grün", 200, 170, "LF-007", "Blase am Fuß"),
    (1, "UHS Brunnenfest Marktplatz", "Gelb", 25, None, "BF-001", "Alkoholintoxikation"),
    (1, "UHS Brunnenfest Marktplatz", "Grün", 45, None, "BF-002", "Kopfschmerzen"),
    (1, "UHS Brunnenfest Marktplatz", "Grün", 100, 60, "BF-003", "Schürfwunde Knie"),
    (1, "UHS Stadtlauf Kronberg", "Grün", 4400, 4380, "SL-001", "Muskelkrampf"),
    (1, "UHS Stadtlauf Kronberg", "Grün", 4350, 4320, "SL-002", "Erschöpfung"),
    (1, "UHS Stadtlauf Kronberg", "Grün", 4300, 4290, "SL-003", "Schürfwunde"),
    (0, None, "Gelb", 58, None, None, "Verdacht auf Hüftfraktur"),
    (0, None, "Rot", 35, None, None, "Polytrauma nach Verkehrsunfall"),
]

# Connector clients: user, open, running, last 24 h, units, personnel, minutes since the report.
CLIENTS = [
    ("opxc-leitstelle", 4, 2, 13, 20, 96, 1),
    ("opxc-wache-oberursel", 2, 1, 8, 12, 58, 3),
    ("opxc-wache-badhomburg", 1, 0, 4, 3, 14, 7),
    ("opxc-wache-kronberg", 1, 1, 3, 3, 20, 300),
]

# Feedback from the scene: deployment (index from the end), minutes ago, unit, message.
FEEDBACK = [
    (-7, 190, "Florian Oberursel 1-46-2", "Einsatzstelle an Polizei übergeben, Einsatzende"),
    (-9, 470, "Rotkreuz Oberursel 1-83-1", "Transport in Klinik, Einsatzende"),
    (-5, 95, "Florian Oberursel 4-44-1", "Erkundung: Baum liegt quer über beide Fahrstreifen, Motorsäge erforderlich"),
    (-3, 50, "Rotkreuz Oberursel 1-83-2", "Patientin übernommen, Transport in die Hochtaunus-Kliniken"),
    (-2, 30, "Florian Oberursel 1-11-1", "Eintreffen, PKW frontal gegen Baum, eine Person eingeklemmt"),
    (-2, 25, "Florian Oberursel 1-46-1", "Technische Rettung läuft, Ölspur ca. 20 m"),
    (-2, 15, "Florian Oberursel 1-11-1", "Person befreit und an Rettungsdienst übergeben, Straße bleibt gesperrt"),
    (-1, 8, "Florian Kronberg 1-46-1", "Eintreffen, Rauch aus Fenster 2. OG, ein Trupp unter PA zur Menschenrettung"),
    (-1, 4, "Florian Kronberg 1-46-1", "Eine Person gerettet und an den Rettungsdienst übergeben, RTW nachalarmieren"),
    (-1, 1, "Florian Kronberg 2-44-1", "Wasserversorgung vom Hydranten Friedrichstraße aufgebaut"),
]


class Lcg:
    """Small linear congruential generator, so the hydrants are the same on every run."""

    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = (self.state * 1103515245 + 12345) % 2**31
        return self.state / 2**31


def number_of(index_from_end):
    return FIRST_NUMBER + len(DEPLOYMENTS) + index_from_end


def main():
    out = ["-- Demo data of the OPX test database (written by gen_seed.py; do not edit by hand).",
           "SET NAMES utf8mb4;", ""]

    insert("OPTIONEN", ["NAME", "WERT"],
           [[q(f"STATUS{s}FARBE"), q(str(c))] for s, c in sorted(STATUS_COLOURS.items())], out)

    rows = []
    for i, d in enumerate(DEPLOYMENTS):
        (minutes, art, sw, swk, meldung, objekt, strasse, hnr, (plz, ort), ortsteil, status, uw,
         lat, lon, melder) = d
        closed = "NULL" if status != "Geschlossen" else ago(max(minutes - 45, 1))
        rows.append([q(FIRST_NUMBER + i), ago(minutes), q(lon), q(lat), q(art), q(sw), q(swk),
                     q(meldung), q(objekt), q(strasse), q(hnr), q(plz), q(ort), q(ortsteil),
                     q(status), q(uw), q(melder), "NULL", "NULL", closed])
    insert("EINSAETZE", ["EINSATZNUMMER", "EROEFF", "KOORDX", "KOORDY", "EINSATZART", "STICHWORT",
                         "STICHWORT_KLARTEXT", "MELDUNG", "OBJEKTNAME", "STRASSE", "HAUSNUMMER",
                         "PLZ", "ORT", "ORTSTEIL", "STATUS", "UWPRIO", "MELDER", "MELDER_TELEFON",
                         "BEMERKUNG", "ABSCHLUSS"], rows, out)

    rows = []
    for name, vehicle, station, status, disp, dep, crew, minutes in UNITS:
        rows.append([q(name), q(vehicle), q(station), q(status), ago(minutes), q(disp), q(crew),
                     q(number_of(dep)) if dep is not None else "NULL"])
    insert("EINSATZMITTEL", ["RUFNAME", "FAHRZEUG", "WACHE", "STATUS", "ZEITSTEMPEL", "disposition",
                             "BESATZUNG", "EINSATZNUMMER"], rows, out)

    rng = Lcg(5018851)
    rows = []
    for i in range(200):
        lat = round(STATION_LAT + (rng.next() - 0.5) * 0.027, 6)   # about +-1.5 km
        lon = round(STATION_LON + (rng.next() - 0.5) * 0.042, 6)   # about +-1.5 km
        r = rng.next()
        typ = 1 if r < 0.70 else (2 if r < 0.95 else 3)
        dn = [80, 100, 100, 150][int(rng.next() * 4)]
        street = HYDRANT_STREETS[int(rng.next() * len(HYDRANT_STREETS))]
        note = "Löschwasserbrunnen" if typ == 3 else None
        rows.append([q(typ), q(lat), q(lon), q(dn), q(street), q("Kronberg im Taunus"), q(note)])
    insert("HYDRANTEN", ["TYP", "koordy", "koordx", "NENNWEITE", "STRASSE", "ORT", "BEMERKUNG"], rows, out)

    rows = []
    for name, text, street, town, lat, lon, begin, end in CLOSURES:
        rows.append([q(name), q(text), q(street), q(town), q(lat), q(lon), ago(begin), ago(end)])
    insert("EREIGNISSE", ["BEZEICHNUNG", "BESCHREIBUNG", "STRASSE", "ORT", "koordy", "koordx",
                          "BEGINN", "ENDE"], rows, out)

    insert("PROTOKOLLE", ["NAME", "PROTOKOLL", "TYP"],
           [[q("DEPESCHE"), q(DEPESCHE), q("HTML")],
            [q("DEPESCHE_TEXT"), q(DEPESCHE_TEXT), q("TEXT")]], out)
    insert("PROTOKOLL_TAGS", ["TAG", "`TABLE`", "FELDER", "BESCHREIBUNG"],
           [[q(t), q(s), q(f), q(n)] for t, s, f, n in TAGS], out)

    insert("TABLEAUS", ["ID", "NAME", "WIDTH", "HEIGHT"],
           [[q(i), q(n), q(w), q(h)] for i, n, w, h, _ in TABLEAUS], out)
    rows = []
    for tid, _, _, _, cells in TABLEAUS:
        for row, col, unit, text, bg, fg in cells:
            rows.append([q(tid), q(row), q(col), q(unit if unit else ""), q(text), q(bg), q(fg)])
    insert("TABLEAUS_EM", ["TABLEAUID", "ZEILE", "SPALTE", "RUFNAME", "`TEXT`", "FARBE_BG", "FARBE_FG"],
           rows, out)

    feedback = sorted(FEEDBACK, key=lambda f: -f[1])
    insert("rueckmeldungen", ["ADD_TIME", "EINSATZNUMMER", "MELDENDER", "MELDUNG"],
           [[ago(m), q(number_of(d)), q(u), q(t)] for d, m, u, t in feedback], out)

    insert("OPXC_STATUS", ["OPXCUSER", "EINSAETZE_OFFEN", "EINSAETZE_LAUFEND", "EINSAETZE_LETZTE24H",
                           "EINSATZMITTEL", "KRAEFTE", "ZEITSTEMPEL"],
           [[q(u), q(o), q(l), q(d), q(e), q(k), ago(m)] for u, o, l, d, e, k, m in CLIENTS], out)

    insert("UHS", ["BEZEICHNUNG", "MAXROT", "MAXGELB", "MAXGRUEN", "BEGINN", "ENDE"],
           [[q(n), q(r), q(y), q(g), ago(b), ago(e)] for n, r, y, g, b, e in POSTS], out)

    rows = []
    for pat, post, prio, entry, leave, tag, finding in PATIENTS:
        rows.append([q(pat), q(post), q(prio), ago(entry), ago(leave) if leave is not None else "NULL",
                     q(tag), q(finding)])
    insert("PATIENTEN", ["UHS_PAT", "UHS_NAME", "UHS_PRIO", "UHS_EINGANG", "UHS_AUSGANG",
                         "SICHTUNGSNUMMER", "DIAGNOSE"], rows, out)

    print("\n".join(out))


if __name__ == "__main__":
    main()
