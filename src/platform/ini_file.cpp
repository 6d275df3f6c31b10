#include "platform/ini_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gp::ini {
namespace {

struct Line {
    qsizetype begin = 0; // first byte of the line
    qsizetype end = 0;   // one past the last byte before the line break
    qsizetype next = 0;  // first byte of the following line
};

std::vector<Line> splitLines(const QByteArray& c) {
    std::vector<Line> lines;
    qsizetype pos = 0;
    while (pos < c.size()) {
        qsizetype nl = c.indexOf('\n', pos);
        Line l;
        l.begin = pos;
        if (nl < 0) {
            // A file that ends in a lone CR ends its last line there, a line break without its LF.
            l.end = c.endsWith('\r') ? c.size() - 1 : c.size();
            l.next = c.size();
        } else {
            l.end = (nl > pos && c[nl - 1] == '\r') ? nl - 1 : nl;
            l.next = nl + 1;
        }
        lines.push_back(l);
        pos = l.next;
    }
    return lines;
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

QByteArrayView trimmed(QByteArrayView v) {
    while (!v.isEmpty() && isBlank(v.front()))
        v = v.sliced(1);
    while (!v.isEmpty() && isBlank(v.back()))
        v.chop(1);
    return v;
}

bool sameName(QByteArrayView a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The section name of a "[name]" line, or empty when the line is not a section header.
std::optional<QByteArrayView> sectionName(QByteArrayView line) {
    line = trimmed(line);
    if (!line.startsWith('['))
        return std::nullopt;
    const qsizetype close = line.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return trimmed(line.sliced(1, close - 1));
}

struct KeyLine {
    QByteArrayView key;
    QByteArrayView value;
};

std::optional<KeyLine> keyLine(QByteArrayView line) {
    const qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return KeyLine{trimmed(line.first(eq)), trimmed(line.sliced(eq + 1))};
}

struct Found {
    std::optional<size_t> sectionHeader; // index of the section's header line
    size_t sectionEnd = 0;               // index one past the section's last key line
    std::optional<size_t> keyIndex;      // index of the key's line
};

Found find(const QByteArray& c, const std::vector<Line>& lines, QByteArrayView section,
           QByteArrayView key) {
    Found f;
    bool inSection = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const QByteArrayView line(c.constData() + lines[i].begin, lines[i].end - lines[i].begin);
        if (auto name = sectionName(line)) {
            if (inSection)
                break; // only the first section of that name counts
            if (sameName(*name, section)) {
                inSection = true;
                f.sectionHeader = i;
                f.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (auto kl = keyLine(line)) {
            f.sectionEnd = i + 1;
            if (sameName(kl->key, key)) {
                f.keyIndex = i;
                return f;
            }
        } else if (!trimmed(line).isEmpty()) {
            f.sectionEnd = i + 1;
        }
    }
    return f;
}

QByteArray lineBreakOf(const QByteArray& c) {
    const qsizetype nl = c.indexOf('\n');
    return (nl > 0 && c[nl - 1] == '\r') ? QByteArray("\r\n") : QByteArray("\n");
}

bool readWholeFile(const QString& path, QByteArray& out) {
    QFile f(path);
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    out = f.readAll();
    return f.error() == QFile::NoError;
}

bool writeAll(int fd, const QByteArray& data) {
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool replaceAtomically(const QString& path, const QByteArray& data) {
    // Write beside the real file (through a link, beside its target), so the rename stays
    // within one file system.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink() && !info.symLinkTarget().isEmpty())
        target = info.symLinkTarget();
    QByteArray tmpl = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    else
        ::fchmod(fd, 0644);
    const bool ok = writeAll(fd, data) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmpl.constData(), QFile::encodeName(target).constData()) != 0) {
        ::unlink(tmpl.constData());
        return false;
    }
    const QByteArray dir = QFile::encodeName(QFileInfo(target).absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace

std::optional<QByteArray> lookup(const QByteArray& content, QByteArrayView section,
                                 QByteArrayView key) {
    const auto lines = splitLines(content);
    const Found f = find(content, lines, section, key);
    if (!f.keyIndex)
        return std::nullopt;
    const Line& l = lines[*f.keyIndex];
    return keyLine(QByteArrayView(content.constData() + l.begin, l.end - l.begin))->value.toByteArray();
}

std::optional<QByteArray> withValue(const QByteArray& content, QByteArrayView section,
                                    QByteArrayView key, QByteArrayView value) {
    for (char ch : value)
        if (ch == '\r' || ch == '\n' || ch == '\0')
            return std::nullopt;
    const auto lines = splitLines(content);
    const Found f = find(content, lines, section, key);
    const QByteArray br = lineBreakOf(content);
    const QByteArray keyText = key.toByteArray() + '=' + value.toByteArray();
    QByteArray out = content;
    if (f.keyIndex) {
        const Line& l = lines[*f.keyIndex];
        out.replace(l.begin, l.end - l.begin, keyText);
    } else if (f.sectionHeader) {
        // After the section's last non-blank line, so blank separators stay between sections.
        const Line& last = lines[f.sectionEnd - 1];
        if (last.next == last.end) // the file ends without a line break
            out.insert(last.end, br + keyText);
        else if (last.next == content.size() && !content.endsWith('\n'))
            out.insert(last.next, '\n' + keyText + br); // complete a final lone CR first
        else
            out.insert(last.next, keyText + br);
    } else {
        if (out.endsWith('\r'))
            out += '\n';
        else if (!out.isEmpty() && !out.endsWith('\n'))
            out += br;
        out += '[' + section.toByteArray() + ']' + br + keyText + br;
    }
    return out;
}

QByteArray cutUtf8(QByteArrayView bytes, qsizetype limit) {
    if (limit <= 0)
        return {};
    if (bytes.size() <= limit)
        return bytes.toByteArray();
    // When the first byte left out continues a character, step back to that character's lead
    // byte. A UTF-8 character has at most three continuation bytes; beyond that the text is not
    // UTF-8 and is cut where the limit says.
    qsizetype cut = limit;
    for (int back = 0; back < 4 && cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    if ((uchar(bytes[cut]) & 0xC0) == 0x80)
        cut = limit;
    return bytes.first(cut).toByteArray();
}

qsizetype getPrivateProfileString(QByteArrayView section, QByteArrayView key,
                                  QByteArrayView defaultValue, QByteArray& buffer,
                                  qsizetype bufferSize, const QString& path) {
    if (bufferSize <= 0)
        return 0;
    if (buffer.size() < bufferSize)
        buffer.append(QByteArray(bufferSize - buffer.size(), '\0'));
    QByteArray content;
    std::optional<QByteArray> value;
    if (readWholeFile(path, content))
        value = lookup(content, section, key);
    const QByteArray v = cutUtf8(value ? QByteArrayView(*value) : trimmed(defaultValue),
                                 bufferSize - 1);
    std::copy(v.begin(), v.end(), buffer.begin());
    buffer[v.size()] = '\0';
    return v.size();
}

bool writePrivateProfileString(QByteArrayView section, QByteArrayView key, QByteArrayView value,
                               const QString& path) {
    QByteArray content;
    if (QFileInfo::exists(path) && !readWholeFile(path, content))
        return false; // never replace a file that could not be read whole
    const auto updated = withValue(content, section, key, value);
    if (!updated)
        return false;
    return replaceAtomically(path, *updated);
}

} // namespace gp::ini
