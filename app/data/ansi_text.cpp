/*
 * Converts between Windows-1252 bytes and QString, falling back to Latin-1 when the Qt build has
 * no Windows-1252 codec.
 */
#include "app/data/ansi_text.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tarn::app {

QString AnsiToQString(std::string_view bytes) {
  // The fallback differs from Windows-1252 only for bytes 0x80 to 0x9F, which Latin-1 reads as
  // control characters.
  QStringDecoder decoder("windows-1252");
  if (!decoder.isValid())
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
  return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string QStringToAnsi(const QString& text) {
  // With the default flags, a character that cannot be encoded is replaced rather than ending the
  // conversion.
  QStringEncoder encoder("windows-1252", QStringConverter::Flag::Default);
  if (!encoder.isValid()) return text.toLatin1().toStdString();
  const QByteArray bytes = encoder.encode(text);
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace tarn::app
