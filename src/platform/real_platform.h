#pragma once
#include "platform/instance_lock.h"
#include "platform/platform.h"
#include "platform/user_folders.h"

#include <QByteArray>

#include <sys/types.h>

#include <limits>
#include <utility>

namespace gp {

// The platform of a real run: Qt, X11 and the file system.
class RealPlatform final : public Platform {
public:
  // launchId: the launcher's startup ID (DESKTOP_STARTUP_ID), taken out of the environment
  // before Qt reads it; its feedback ends when the first window is on the screen.
  explicit RealPlatform(QByteArray launchId = {});
  RealPlatform(const RealPlatform&) = delete;
  RealPlatform& operator=(const RealPlatform&) = delete;
  ~RealPlatform() override;
  QDateTime now() const override;
  QPoint cursorPos() const override;
  bool pointerSeen() const override;
  bool pointerFreezes() const override;
  void messageBox(const QString& text, const QString& title, MsgIcon icon) override;
  bool retryOrQuit(const QString& text, const QString& title) override;
  [[noreturn]] void endProgram() override;
  bool previousInstance(const QString& settingsFile) override;
  QString exeFolder() const override;
  QString configHome() const override { return userConfigHome(); }
  double twipsPerPixelX() const override;
  double twipsPerPixelY() const override;
  QSize screenPixels() const override;
  QStringList drives() const override;
  bool driveReady(const QString& drive) const override;
  void setWindowPos(QWidget* window, InsertAfter where, int x, int y, int cx, int cy,
                    unsigned flags) override;

  // The roots of the mounted file systems that a user browses: "/" and removable media.
  static QStringList drivesFromMounts(const QByteArray& mounts);

private:
  InstanceLock m_instance;
  QByteArray m_launchId;
  // The local offset from UTC in seconds, and the minute since the epoch it was found for.
  mutable int m_offset = 0;
  mutable qint64 m_offsetMinute = std::numeric_limits<qint64>::min();
};

} // namespace gp
