#include "platform/controls/list_boxes.h"

#include "platform/platform.h"

#include <QApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QRegularExpression>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace gp {

QStringList openableNames(const QDir& dir, QStringList names) {
    // A name that is not valid in the system's encoding is decoded with replacement characters
    // and no longer names its file; such entries could neither be opened nor kept.
    names.removeIf([&](const QString& n) {
        return n.contains(QChar::ReplacementCharacter) && !QFileInfo::exists(dir.filePath(n));
    });
    return names;
}

void DriveListBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                        const Platform& platform) {
    place(this, parent, scale, l, t, w, h);
    m_platform = &platform;
    m_drive = driveOf(platform.drives(), QDir::currentPath());
    refresh();
    // Picking the drive that is already current changes nothing.
    QObject::connect(this, &QComboBox::activated, this, [this](int i) {
        if (itemText(i) != m_drive)
            setDrive(itemText(i));
    });
}

void DriveListBox::refresh() {
    const QStringList now = m_platform->drives();
    const QSignalBlocker block(this);
    if (now != items()) {
        clear();
        addItems(now);
    }
    setCurrentIndex(findText(m_drive));
}

QStringList DriveListBox::items() const {
    QStringList l;
    for (int i = 0; i < count(); ++i)
        l << itemText(i);
    return l;
}

void DriveListBox::showPopup() {
    // A medium mounted while the dialog is open is offered as soon as the list drops down.
    refresh();
    QComboBox::showPopup();
}

QString DriveListBox::driveOf(const QStringList& drives, const QString& path) {
    QString best;
    for (const QString& d : drives) {
        const bool inside =
            path == d || path.startsWith(d.endsWith(u'/') ? d : d + u'/');
        if (inside && d.size() > best.size())
            best = d;
    }
    return best;
}

bool DriveListBox::setDrive(const QString& drive) {
    const int i = findText(drive);
    if (i < 0)
        return false;
    {
        const QSignalBlocker block(this);
        setCurrentIndex(i);
    }
    // Set by the program, also to the current drive: the lists follow it again.
    m_drive = drive;
    if (onChange)
        onChange();
    return true;
}

void DirListBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                      const Platform& platform) {
    place(this, parent, scale, l, t, w, h);
    m_platform = &platform;
    m_path = QDir::currentPath();
    refill();
    QObject::connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        setPath(m_entries.value(row(item)));
    });
}

bool DirListBox::setPath(const QString& path) {
    // A bare drive root comes as the empty text of a file in the root folder.
    const QString p = path.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(path);
    const QFileInfo info(p);
    if (!info.isDir() || !info.isExecutable())
        return false;
    const QString drive = DriveListBox::driveOf(m_platform->drives(), p);
    if (!drive.isEmpty() && !m_platform->driveReady(drive))
        return false;
    // The same folder again is read afresh: what it holds may have changed since.
    m_path = p;
    refill();
    if (onChange)
        onChange();
    return true;
}

namespace {

QStringList subfoldersOf(const QString& folder) {
    const QDir dir(folder);
    return openableNames(
        dir, dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase));
}

} // namespace

void DirListBox::refill() {
    if (m_reading.held()) {
        m_reading.set([folder = m_path] { return subfoldersOf(folder); });
        return;
    }
    fill(subfoldersOf(m_path));
}

void DirListBox::settle() {
    if (const std::optional<QStringList> subfolders = m_reading.settle())
        fill(*subfolders);
}

void DirListBox::showEvent(QShowEvent* e) {
    settle();
    QListWidget::showEvent(e);
}

void DirListBox::fill(const QStringList& subs) {
    clear();
    m_entries.clear();
    QStringList chain;
    for (QString p = m_path;; p = QFileInfo(p).path()) {
        chain.prepend(p);
        if (p == u"/" || QFileInfo(p).path() == p)
            break;
    }
    int depth = 0;
    for (const QString& p : chain) {
        const QString name = p == u"/" ? p : QFileInfo(p).fileName();
        addItem(QString(depth * 2, u' ') + name);
        m_entries << p;
        ++depth;
    }
    const QDir dir(m_path);
    for (const QString& s : subs) {
        addItem(QString(depth * 2, u' ') + s);
        m_entries << dir.filePath(s);
    }
    setCurrentRow(int(chain.size()) - 1);
}

void DirListBox::keyboardSearch(const QString& search) {
    // The rows are indented with blanks to show the tree, which the view's own search, comparing
    // the start of each row's text, never gets past; the folders' names are compared instead.
    if (search.isEmpty())
        return;
    const bool more =
        m_typedAt.isValid() && m_typedAt.elapsed() < QApplication::keyboardInputInterval();
    m_typed = more ? m_typed + search : search;
    m_typedAt.start();
    // The same letter again steps on to the next folder that starts with it.
    const bool stepping = m_typed.count(m_typed.front()) == m_typed.size();
    const QString wanted = stepping ? m_typed.left(1) : m_typed;
    const int n = int(m_entries.size());
    const int from = std::max(currentRow(), 0) + (stepping ? 1 : 0);
    for (int k = 0; k < n; ++k) {
        const int r = (from + k) % n;
        const QString& p = m_entries[r];
        const QString name = p == u"/" ? p : QFileInfo(p).fileName();
        if (name.startsWith(wanted, Qt::CaseInsensitive)) {
            setCurrentRow(r);
            return;
        }
    }
}

void FileListBox::init(QWidget* parent, Scale scale, float l, float t, float w, float h,
                       const QString& pattern) {
    place(this, parent, scale, l, t, w, h);
    // Rows of one height: the list need not measure each of many thousand names to lay out.
    setUniformItemSizes(true);
    m_pattern = pattern;
    setPath(QDir::currentPath());
    QObject::connect(this, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0 && r != m_index)
            setListIndex(r);
    });
}

namespace {

// The names of the folder's files that match the pattern, in the list's order.
QStringList matching(const QString& folder, const QString& wildcard) {
    // A pattern that is a suffix alone ("*.bmp") is compared as one, regardless of case, which
    // is many times faster than matching the pattern; folders of many thousand pictures occur.
    const QString suffix = wildcard.mid(1);
    const bool suffixOnly = wildcard.startsWith(u'*') && !suffix.contains(u'*') &&
                            !suffix.contains(u'?') && !suffix.contains(u'[');
    const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(wildcard),
                                     QRegularExpression::CaseInsensitiveOption);
    // The folder is read directly: the kind of each entry comes with the listing, so only links
    // and entries of unknown kind are looked at one by one.
    const QByteArray encoded = QFile::encodeName(folder);
    DIR* dir = ::opendir(encoded.constData());
    if (!dir)
        return {};
    std::vector<std::pair<QString, QString>> found; // case-folded name, name
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') // hidden entries, and the folder itself and its parent
            continue;
        if (e->d_type != DT_REG) {
            if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN)
                continue;
            struct stat st;
            if (::fstatat(::dirfd(dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
        }
        QString name = QFile::decodeName(e->d_name);
        if (suffixOnly ? name.endsWith(suffix, Qt::CaseInsensitive)
                       : pattern.match(name).hasMatch())
            found.emplace_back(name.toCaseFolded(), std::move(name));
    }
    ::closedir(dir);
    // In name order regardless of case; names that differ only in case keep a fixed order.
    std::sort(found.begin(), found.end());
    QStringList names;
    names.reserve(qsizetype(found.size()));
    for (auto& f : found)
        names << std::move(f.second);
    return openableNames(QDir(folder), std::move(names));
}

} // namespace

bool FileListBox::setPath(const QString& path) {
    const QString p = path.isEmpty() ? QStringLiteral("/") : QDir::cleanPath(path);
    if (!QDir(p).exists())
        return false;
    m_path = p;
    if (m_reading.held()) {
        m_reading.set([p, pattern = m_pattern] { return matching(p, pattern); });
        m_index = -1;
        return true;
    }
    fill(matching(p, m_pattern));
    return true;
}

void FileListBox::settle() {
    if (std::optional<QStringList> names = m_reading.settle())
        fill(std::move(*names));
}

void FileListBox::fill(QStringList names) {
    m_names = std::move(names);
    m_index = -1;
    const QSignalBlocker block(this);
    clear();
    addItems(m_names);
    setCurrentRow(-1);
}

void FileListBox::showEvent(QShowEvent* e) {
    settle();
    QListWidget::showEvent(e);
}

void FileListBox::focusInEvent(QFocusEvent* e) {
    settle();
    // The view makes its first entry current when it gains the focus with none; focus alone
    // selects nothing here, and the arrow keys then start from the first entry.
    {
        const QSignalBlocker block(this);
        QListWidget::focusInEvent(e);
        if (m_index < 0 && currentRow() >= 0)
            setCurrentRow(-1);
    }
}

bool FileListBox::setListIndex(int index) {
    if (index < -1 || index >= listCount())
        return false;
    {
        const QSignalBlocker block(this);
        setCurrentRow(index);
    }
    if (index == m_index)
        return true;
    m_index = index;
    if (index >= 0 && onClick)
        onClick();
    return true;
}

} // namespace gp
