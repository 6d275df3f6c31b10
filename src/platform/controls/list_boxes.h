#pragma once
// The drive, folder and file lists of the settings dialog.
#include "platform/controls/geometry.h"
#include "platform/held_reading.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QStringList>

#include <functional>

namespace gp {

class Platform;

// The names of a folder's entries that can be opened again by name.
QStringList openableNames(const QDir& dir, QStringList names);

// Drives map onto the mounted file systems' roots.
class DriveListBox final : public QComboBox, public Geometry {
public:
    using Geometry::height;
    using Geometry::width;
    DriveListBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const Platform& platform);
    QString drive() const { return m_drive; }
    // False when no drive of that name exists. Raises Change, also for the current drive.
    bool setDrive(const QString& drive);
    // Reads the drives again, keeping the current one selected.
    void refresh();
    QString tagText; // a free text attached to the control
    std::function<void()> onChange;

    // The drive that holds a path: the longest root among the drives that the path lies in.
    static QString driveOf(const QStringList& drives, const QString& path);
    void showPopup() override;

private:
    QStringList items() const;
    const Platform* m_platform = nullptr;
    QString m_drive;
};

// Shows the folders from the root down to the current one, then its subfolders.
class DirListBox final : public QListWidget, public Geometry, public HoldsReading {
public:
    using Geometry::height;
    using Geometry::width;
    DirListBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const Platform& platform);
    QString path() const { return m_path; }
    // False when the folder cannot be opened (missing, not a folder, drive not ready). Raises
    // Change, also when the folder is the current one, which is then read again.
    bool setPath(const QString& path);
    std::function<void()> onChange;
    // Typing a folder's first letters moves to it, as in the file list.
    void keyboardSearch(const QString& search) override;
    // The held reading is in the list.
    void settle();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void refill();
    void fill(const QStringList& subfolders);
    const Platform* m_platform = nullptr;
    QString m_path;
    QStringList m_entries; // full path of each row
    QString m_typed;
    QElapsedTimer m_typedAt;
};

// The files of a folder that match a pattern, in name order, regardless of case.
class FileListBox final : public QListWidget, public Geometry, public HoldsReading {
public:
    using Geometry::height;
    using Geometry::width;
    FileListBox() = default;
    void init(QWidget* parent, Scale scale, float l, float t, float w, float h,
              const QString& pattern);
    QString path() const { return m_path; }
    // Refills the list with no entry selected and raises nothing. False when unreadable.
    bool setPath(const QString& path);
    QString pattern() const { return m_pattern; }
    // What the list holds. While its reading is held, each first settles it.
    int listCount() { return int(settled().size()); }
    int listIndex() { return settled(), m_index; }
    // Selecting an entry raises Click; an index outside the list is refused.
    bool setListIndex(int index);
    QString fileName() { return listIndex() >= 0 ? m_names[m_index] : QString(); }
    QString entry(int i) { return settled().value(i); }
    std::function<void()> onClick;
    // The held reading is in the list.
    void settle();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    const QStringList& settled() {
        settle();
        return m_names;
    }
    void fill(QStringList names);

    QString m_path;
    QString m_pattern;
    QStringList m_names;
    int m_index = -1;
};

} // namespace gp
