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

// How a file breaks its lines. A lone CR ends a line wherever it stands, as old Mac editors
// end them, also inside a file of LF lines; CRLF is one break. Lines added to a file without
// any LF end in CR. A UTF-8 byte-order mark is no part of the first line.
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
    qsizetype pos = layout.start;
    while (pos < c.size()) {
        qsizetype br = pos;
        while (br < c.size() && c[br] != '\n' && c[br] != '\r')
            ++br;
        Line l;
        l.begin = pos;
        l.end = br;
        l.next = br == c.size()                                       ? br
                 : c[br] == '\r' && br + 1 < c.size() && c[br + 1] == '\n' ? br + 2
                                                                        : br + 1;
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

// The file's bytes, kMaxFileBytes at most: `whole` tells whether that was all of it. An error
// number when it could not be read, a folder, a FIFO or a device among them (never waited on).
int readBounded(const QString& path, QByteArray& out, bool& whole) {
    out.clear();
    whole = true;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st {};
    int error = ::fstat(fd, &st) != 0 ? errno
                : S_ISDIR(st.st_mode) ? EISDIR
                : !S_ISREG(st.st_mode) ? EINVAL
                                       : 0;
    if (error == 0) {
        // One byte more than is kept tells a file that is larger.
        out.resize(std::min<qsizetype>(qsizetype(st.st_size), kMaxFileBytes) + 1);
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, size_t(out.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0)
                break;
            done += n;
        }
        whole = done <= kMaxFileBytes;
        out.truncate(std::min(done, kMaxFileBytes));
    }
    ::close(fd);
    if (error != 0)
        out.clear();
    return error;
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

// 0 when the file was replaced, else the error number that says why it was not.
int replaceAtomically(const QString& target, const QByteArray& data) {
    const QByteArray native = QFile::encodeName(target);
    struct stat old {};
    const bool exists = ::stat(native.constData(), &old) == 0;
    // A file that nobody may write (read-only for everyone, or for this user) is not replaced,
    // however writable its folder is.
    if (exists && (old.st_mode & 0222) == 0)
        return EACCES;
    if (exists && ::access(native.constData(), W_OK) != 0)
        return errno;
    // Beside the final file, so the rename stays within one file system.
    const QFileInfo info(target);
    QByteArray tmpl =
        QFile::encodeName(info.absolutePath() + u'/' + temporaryPrefix(info.fileName())) +
        QByteArray(kTemporaryTail, 'X');
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0)
        return errno;
    // Held while the file is written: start-up removes only temporaries that nobody holds.
    ::flock(fd, LOCK_EX);
    const bool ok = writeAll(fd, data) && ::fsync(fd) == 0 &&
                    takeOverAttributes(fd, exists ? &old : nullptr) &&
                    ::rename(tmpl.constData(), native.constData()) == 0;
    if (!ok) {
        // EPERM where the file's owner or group cannot be kept.
        const int error = errno != 0 ? errno : EIO;
        ::unlink(tmpl.constData());
        ::close(fd);
        return error;
    }
    ::close(fd);
    const QByteArray dir = QFile::encodeName(info.absolutePath());
    const int dfd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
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
    bool whole = true;
    std::optional<QByteArray> value;
    if (readBounded(path, content, whole) == 0) {
        // Of a file cut short, its last line may be cut too: it does not count.
        if (!whole)
            content.truncate(
                std::max(content.lastIndexOf('\n'), content.lastIndexOf('\r')) + 1);
        value = lookup(content, section, key);
    }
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
                                const QString& path, int lockPatienceMs, int* error) {
    // Through links, the final file is replaced and the links stay.
    const QString target = finalTarget(path);
    if (target.isEmpty()) {
        if (error)
            *error = ELOOP;
        return false;
    }
    const int lock = lockForReplace(target, lockPatienceMs);
    QByteArray content;
    bool whole = true;
    int why = 0;
    // Never replace a file that could not be read whole.
    if (QFileInfo::exists(target) && (why = readBounded(target, content, whole)) == 0 && !whole)
        why = EFBIG;
    for (auto kv = values.begin(); why == 0 && kv != values.end(); ++kv) {
        if (const auto updated = withValue(content, section, kv->key, kv->value))
            content = *updated;
        else
            why = EINVAL;
    }
    if (why == 0)
        why = replaceAtomically(target, content);
    if (lock >= 0)
        ::close(lock); // and with it the lock, once the new file is in place
    if (error)
        *error = why;
    return why == 0;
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
