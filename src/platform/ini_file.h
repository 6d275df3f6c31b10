#pragma once
// The settings-file reader and writer. The program expects the behaviour of the Windows
// profile functions: values trimmed of blanks before they are cut to the receiving buffer,
// defaults for a missing file, section or key, and every other line of the file kept as it was.
// Text is UTF-8; a cut never splits a character.
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

namespace gp::ini {

// Pure functions over a file's content, so that they can be tested and fuzzed without files.
// Sections and keys compare without regard to ASCII case; the first match wins.
std::optional<QByteArray> lookup(const QByteArray& content, QByteArrayView section,
                                 QByteArrayView key);

// The content after setting key=value in section: the key's line is replaced, or the key is
// added at the end of its section, or the section is added at the end of the file. All other
// bytes stay as they were. A value holding CR, LF or NUL would add lines of its own, so it is
// refused (empty result).
std::optional<QByteArray> withValue(const QByteArray& content, QByteArrayView section,
                                    QByteArrayView key, QByteArrayView value);

// The longest prefix of `bytes` of at most `limit` bytes that ends on a whole UTF-8 character.
QByteArray cutUtf8(QByteArrayView bytes, qsizetype limit);

// GetPrivateProfileString: the value (or the default) cut to bufferSize - 1 bytes is copied
// into the front of `buffer` and followed by one NUL; the buffer's remaining bytes are kept.
// `buffer` must hold bufferSize bytes. Returns the number of bytes copied, NUL not counted.
qsizetype getPrivateProfileString(QByteArrayView section, QByteArrayView key,
                                  QByteArrayView defaultValue, QByteArray& buffer,
                                  qsizetype bufferSize, const QString& path);

// WritePrivateProfileString: sets the key, creating the file, section or key when missing.
// The file is replaced atomically (written beside it, flushed, renamed over it), so a crash or
// a full disk leaves the old file whole. Through a chain of links the final file is replaced;
// it keeps its mode, owner and group, and a file that may not be written is left alone. A new
// file gets the mode the user's umask leaves. Returns false when nothing was written.
// The file is read, changed and replaced under an exclusive flock on its lock file, held until
// the new file is in place, so that no edit of another writer who locks it the same way is lost.
// The wait for another's lock ends after lockPatienceMs, and the save then goes on without it.
constexpr int kLockPatienceMs = 2000;
// The lock file beside the final file that every writer of the file locks: the file's name
// between a dot and ".lock" (.GLIMMER.INI.lock). It is made when missing and never replaced,
// unlike the file itself, so that a plain `flock .GLIMMER.INI.lock command` takes part.
QString lockFileName(const QString& fileName);
bool writePrivateProfileString(QByteArrayView section, QByteArrayView key, QByteArrayView value,
                               const QString& path);

struct KeyValue {
    QByteArrayView key;
    QByteArrayView value;
};
// Several keys of one section in one replacement: the bytes that writing them one by one in
// this order would leave, but never a mix of old and new values. When nothing was written,
// `error` (where given) receives the system's error number that says why.
bool writePrivateProfileStrings(QByteArrayView section, const std::vector<KeyValue>& values,
                                const QString& path, int lockPatienceMs = kLockPatienceMs,
                                int* error = nullptr);

// The most of a settings file that is read: far more than the program writes. A larger file
// is read as far as that for its keys, and never replaced (EFBIG), since the rest of it could
// not be kept.
constexpr qsizetype kMaxFileBytes = qsizetype(1) << 20;

// Removes the temporaries that writes killed half-way left beside the file, except those a
// running write still holds. Only the writer's own are taken: a hidden name made of the file's,
// ".glimmerpad2-" and six letters or digits, the user's, owner-only, and no other name for it;
// a copy the user keeps beside the file (GLIMMER.INI.backup) is never one. Returns how many went.
int removeStaleTemporaries(const QString& path);

} // namespace gp::ini
