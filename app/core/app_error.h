#pragma once

#include <QString>

#include <stdexcept>

namespace vantrell {

// A failure the program raises itself. Wherever such an error is shown or
// stored, its text is "Exception: " followed by the message (see text()).
class AppError : public std::runtime_error {
 public:
  explicit AppError(const QString& message)
      : std::runtime_error(message.toStdString()), m_message(message) {}

  const QString& message() const { return m_message; }
  QString text() const { return QStringLiteral("Exception: ") + m_message; }

 private:
  QString m_message;
};

// The shown/stored text of any caught exception: ours carry the "Exception: "
// prefix, library errors keep their own text.
inline QString errorText(const std::exception& e) {
  if (const auto* app = dynamic_cast<const AppError*>(&e)) return app->text();
  return QString::fromUtf8(e.what());
}

// The text of the exception being handled; call it only inside a catch block.
inline QString currentErrorText() {
  try {
    throw;
  } catch (const std::exception& e) {
    return errorText(e);
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

}  // namespace vantrell
