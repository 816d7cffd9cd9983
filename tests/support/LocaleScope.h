#pragma once
// Switches the process's default locale for one test (or one table row) and back.
#include <QLocale>

class LocaleScope {
public:
  explicit LocaleScope(const QLocale &l) : saved(QLocale()) { QLocale::setDefault(l); }
  ~LocaleScope() { QLocale::setDefault(saved); }
  LocaleScope(const LocaleScope &) = delete;
  LocaleScope &operator=(const LocaleScope &) = delete;

private:
  QLocale saved;
};
