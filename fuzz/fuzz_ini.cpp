// The settings file: read, write, read again. The input is "section NUL key NUL value NUL other
// section NUL other key NUL file content"; missing parts are empty.
#include "platform/ini_file.h"

#include <QByteArrayView>
#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// What reading a value gives back: the text without blanks (space, tab) at either end.
QByteArrayView withoutBlanks(QByteArrayView v) {
    qsizetype begin = 0;
    qsizetype end = v.size();
    while (begin < end && isBlank(v[begin]))
        ++begin;
    while (end > begin && isBlank(v[end - 1]))
        --end;
    return v.sliced(begin, end - begin);
}

bool hasLineBreak(QByteArrayView v) {
    return v.contains('\r') || v.contains('\n');
}

// Names that a file can hold and give back: no line breaks, no blanks at the ends (reading
// trims them), no "]" in a section, and a key that cannot read as "key=..." or "[section]".
bool writable(QByteArrayView section, QByteArrayView key) {
    return !hasLineBreak(section) && !hasLineBreak(key) && withoutBlanks(section) == section &&
           withoutBlanks(key) == key && !section.contains(']') && !key.contains('=') &&
           !key.startsWith('[');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QList<QByteArray> parts = input.split('\0');
    while (parts.size() < 6)
        parts.append(QByteArray());
    const QByteArray& section = parts[0];
    const QByteArray& key = parts[1];
    const QByteArray& value = parts[2];
    const QByteArray& otherSection = parts[3];
    const QByteArray& otherKey = parts[4];
    // The content is everything after the fifth NUL, NULs included.
    qsizetype start = 0;
    for (int i = 0; i < 5; ++i)
        start += parts[i].size() + 1;
    const QByteArray content = start <= input.size() ? input.mid(start) : QByteArray();

    const std::optional<QByteArray> before = gp::ini::lookup(content, otherSection, otherKey);
    const std::optional<QByteArray> written = gp::ini::withValue(content, section, key, value);
    check(written.has_value() == !hasLineBreak(value));
    if (!written)
        return 0;

    // Only one stretch of the file changes, and it holds no line of the old content: every
    // other line stays byte for byte.
    qsizetype prefix = 0;
    while (prefix < content.size() && prefix < written->size() &&
           content[prefix] == (*written)[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < content.size() - prefix && suffix < written->size() - prefix &&
           content[content.size() - 1 - suffix] == (*written)[written->size() - 1 - suffix])
        ++suffix;
    check(!content.mid(prefix, content.size() - prefix - suffix).contains('\n'));

    if (!writable(section, key))
        return 0;
    check(gp::ini::lookup(*written, section, key) == withoutBlanks(value).toByteArray());
    const bool sameKey = QByteArrayView(otherSection).compare(section, Qt::CaseInsensitive) == 0 &&
                         QByteArrayView(otherKey).compare(key, Qt::CaseInsensitive) == 0;
    if (!sameKey)
        check(gp::ini::lookup(*written, otherSection, otherKey) == before);
    // Writing the same value again changes nothing.
    check(gp::ini::withValue(*written, section, key, value) == written);
    return 0;
}
