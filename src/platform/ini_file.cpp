#include "platform/ini_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace gp::ini {
namespace {

struct Line {
    qsizetype begin = 0; // first byte of the line
    qsizetype end = 0;   // one past the last byte before the line break
    qsizetype next = 0;  // first byte of the following line
};

// How a file breaks its lines. Old Mac editors end lines with a lone CR, which counts as the
// break only in a file without any LF; elsewhere a CR belongs to the line's bytes (or to CRLF).
// A UTF-8 byte-order mark is no part of the first line.
struct Layout {
    qsizetype start = 0; // first byte after a byte-order mark
    bool crOnly = false;
    QByteArray br; // the break that added lines get
};

Layout layoutOf(const QByteArray& c) {
    Layout l;
    l.start = c.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype nl = c.indexOf('\n');
    l.crOnly = nl < 0 && c.indexOf('\r', l.start) >= 0;
    l.br = l.crOnly                        ? QByteArray("\r")
           : (nl > 0 && c[nl - 1] == '\r') ? QByteArray("\r\n")
                                           : QByteArray("\n");
    return l;
}

std::vector<Line> splitLines(const QByteArray& c, const Layout& layout) {
    std::vector<Line> lines;
    const char breakChar = layout.crOnly ? '\r' : '\n';
    qsizetype pos = layout.start;
    while (pos < c.size()) {
        qsizetype nl = c.indexOf(breakChar, pos);
        Line l;
        l.begin = pos;
        if (nl < 0) {
            // A file that ends in a lone CR ends its last line there, a line break without its LF.
            l.end = c.endsWith('\r') ? c.size() - 1 : c.size();
            l.next = c.size();
        } else {
            l.end = (!layout.crOnly && nl > pos && c[nl - 1] == '\r') ? nl - 1 : nl;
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

bool readAllOf(QFile& f, QByteArray& out) {
    out = f.readAll();
    return f.error() == QFile::NoError;
}

bool readWholeFile(const QString& path, QByteArray& out) {
    QFile f(path);
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return readAllOf(f, out);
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

// The file that a path finally names: every link of a chain followed, each relative target taken
// from its link's folder. The final file need not exist yet. Empty for a loop or a chain too long.
QString finalTarget(const QString& path) {
    QString target = QFileInfo(path).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        target = info.symLinkTarget();
        if (target.isEmpty())
            return {};
    }
    return {};
}

mode_t currentUmask() {
    // The kernel reports it without changing it; older kernels only through umask() itself.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask);
            }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// Gives the new file the old one's mode, owner and group, or a new file the mode that the user's
// umask leaves. False when the old owner or group cannot be kept: the file would change hands.
bool takeOverAttributes(int fd, const struct stat* old) {
    if (!old)
        return ::fchmod(fd, 0666 & ~currentUmask()) == 0;
    struct stat now {};
    if (::fstat(fd, &now) != 0)
        return false;
    if ((now.st_uid != old->st_uid || now.st_gid != old->st_gid) &&
        ::fchown(fd, old->st_uid, old->st_gid) != 0)
        return false;
    return ::fchmod(fd, old->st_mode & 07777) == 0;
}

// The program's own mark on its temporaries, which the start-up sweep looks for: a hidden name
// beside the file that nobody gives a copy of it, and the owner-only mode that mkstemp gives,
// kept until the finished file takes the old one's mode just before it replaces it.
constexpr char kTemporaryTag[] = ".glimmerpad2-";
constexpr int kTemporaryTail = 6; // the letters and digits that mkstemp puts in place of XXXXXX

QString temporaryPrefix(const QString& fileName) {
    return u'.' + fileName + QLatin1String(kTemporaryTag);
}

} // namespace

QString lockFileName(const QString& fileName) {
    return u'.' + fileName + QStringLiteral(".lock");
}

namespace {

bool replaceAtomically(const QString& target, const QByteArray& data) {
    const QByteArray native = QFile::encodeName(target);
    struct stat old {};
    const bool exists = ::stat(native.constData(), &old) == 0;
    // A file that nobody may write (read-only for everyone, or for this user) is not replaced,
    // however writable its folder is.
    if (exists && ((old.st_mode & 0222) == 0 || ::access(native.constData(), W_OK) != 0))
        return false;
    // Beside the final file, so the rename stays within one file system.
    const QFileInfo info(target);
    QByteArray tmpl =
        QFile::encodeName(info.absolutePath() + u'/' + temporaryPrefix(info.fileName())) +
        QByteArray(kTemporaryTail, 'X');
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return false;
    // Held while the file is written: start-up removes only temporaries that nobody holds.
    ::flock(fd, LOCK_EX);
    const bool ok =
        writeAll(fd, data) && ::fsync(fd) == 0 && takeOverAttributes(fd, exists ? &old : nullptr);
    if (!ok || ::rename(tmpl.constData(), native.constData()) != 0) {
        ::unlink(tmpl.constData());
        ::close(fd);
        return false;
    }
    ::close(fd);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

// A name that the writer gave a temporary of the settings file.
bool isTemporaryOf(const QString& candidate, const QString& fileName) {
    const QString prefix = temporaryPrefix(fileName);
    if (candidate.size() != prefix.size() + kTemporaryTail || !candidate.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < candidate.size(); ++i) {
        const QChar ch = candidate[i];
        if (!(ch.isDigit() || (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z')))
            return false;
    }
    return true;
}

// Every writer of the settings file takes an exclusive flock on a lock file beside it, which
// is never replaced, and holds it from before it reads the file until its new file is renamed
// over the old one: no edit of another writer who locks it the same way is lost. Only the user
// may open the lock file, but a hung program of the user's own could hold it, so the wait is
// bounded: past it the save goes on unlocked rather than never. -1 when there is no lock file
// and none can be made, as in a read-only folder, where the save fails on its own.
int lockForReplace(const QString& target, int patienceMs) {
    const QFileInfo info(target);
    const QByteArray lock =
        QFile::encodeName(info.absolutePath() + u'/' + lockFileName(info.fileName()));
    const int fd = ::open(lock.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return -1;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(patienceMs);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR) &&
           Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return fd;
}

} // namespace

std::optional<QByteArray> lookup(const QByteArray& content, QByteArrayView section,
                                 QByteArrayView key) {
    const auto lines = splitLines(content, layoutOf(content));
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
    const Layout layout = layoutOf(content);
    const auto lines = splitLines(content, layout);
    const Found f = find(content, lines, section, key);
    const QByteArray& br = layout.br;
    // A lone CR that ends an LF file is a break without its LF; it is completed before more.
    const bool loneCrAtEnd = !layout.crOnly && content.endsWith('\r');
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
        else if (last.next == content.size() && loneCrAtEnd)
            out.insert(last.next, '\n' + keyText + br);
        else
            out.insert(last.next, keyText + br);
    } else {
        if (loneCrAtEnd)
            out += '\n';
        else if (out.size() > layout.start && !out.endsWith(br.back()))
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
    return writePrivateProfileStrings(section, {{key, value}}, path);
}

bool writePrivateProfileStrings(QByteArrayView section, const std::vector<KeyValue>& values,
                                const QString& path, int lockPatienceMs) {
    // Through links, the final file is replaced and the links stay.
    const QString target = finalTarget(path);
    if (target.isEmpty())
        return false;
    const int lock = lockForReplace(target, lockPatienceMs);
    QByteArray content;
    // Never replace a file that could not be read whole.
    bool ok = !QFileInfo::exists(target) || readWholeFile(target, content);
    for (auto kv = values.begin(); ok && kv != values.end(); ++kv) {
        const auto updated = withValue(content, section, kv->key, kv->value);
        ok = updated.has_value();
        if (ok)
            content = *updated;
    }
    ok = ok && replaceAtomically(target, content);
    if (lock >= 0)
        ::close(lock); // and with it the lock, once the new file is in place
    return ok;
}

int removeStaleTemporaries(const QString& path) {
    const QString target = finalTarget(path);
    if (target.isEmpty())
        return 0;
    const QFileInfo info(target);
    // Read directly, and only the names that begin as the file's are looked at: the folder may
    // hold many thousand pictures beside the program.
    const QByteArray prefix = QFile::encodeName(temporaryPrefix(info.fileName()));
    DIR* dir = ::opendir(QFile::encodeName(info.absolutePath()).constData());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.constData(), size_t(prefix.size())) != 0 ||
            !isTemporaryOf(QFile::decodeName(e->d_name), info.fileName()))
            continue;
        // Never follow a link that merely carries the name, and leave what a writer still holds.
        const int fd = ::openat(::dirfd(dir), e->d_name,
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Only a file that still carries the writer's mark: the user's, alone, owner-only.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_nlink == 1 && (st.st_mode & 07077) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlinkat(::dirfd(dir), e->d_name, 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

} // namespace gp::ini
