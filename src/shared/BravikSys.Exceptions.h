#pragma once
// The product's error family: every error carries its German message, which callers write to
// the log or into a page as it stands.
#include <QString>
#include <stdexcept>

class EOPXError : public std::runtime_error {
public:
  explicit EOPXError(const QString &message)
      : std::runtime_error(message.toStdString()), sMessage(message) {}
  const QString &Message() const { return sMessage; }

private:
  QString sMessage;
};

// A named thing (resource, file, record) does not exist.
class EOPXNotFound : public EOPXError {
public:
  using EOPXError::EOPXError;
};

// XML data that cannot be read as the expected document.
class EOPXXMLDataError : public EOPXError {
public:
  using EOPXError::EOPXError;
};

// A database statement or connection failed.
class EOPXDatabaseError : public EOPXError {
public:
  using EOPXError::EOPXError;
};

// The German message of any exception; unknown exceptions give a fixed text.
inline QString ErrorMessage(const std::exception &e) {
  if (auto *o = dynamic_cast<const EOPXError *>(&e))
    return o->Message();
  return QString::fromUtf8(e.what());
}
