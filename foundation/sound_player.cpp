/*
 * Plays one sound at a time by running a command-line player as a child process. PlaySoundFile
 * first stops the previous player, then starts a new one and puts it into the slot behind
 * CurrentPlayer(), where StopSound finds it to kill and release it.
 */
#include "foundation/sound_player.h"

#include <memory>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace vl {
namespace {

std::unique_ptr<QProcess>& CurrentPlayer() {
  static std::unique_ptr<QProcess> player;
  return player;
}

QString FindPlayer() {
  for (const char* name : {"pw-play", "paplay", "aplay"}) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (!path.isEmpty()) return path;
  }
  return {};
}

}  // namespace

void StopSound() {
  std::unique_ptr<QProcess>& player = CurrentPlayer();
  if (!player) return;
  if (player->state() != QProcess::NotRunning) {
    player->kill();
    player->waitForFinished(2000);
  }
  player.reset();
}

bool PlaySoundFile(const QString& fileName) {
  StopSound();
  const QFileInfo file(QString(fileName).replace(u'\\', u'/'));
  if (!file.isFile()) return false;
  const QString program = FindPlayer();
  if (program.isEmpty()) return false;
  auto player = std::make_unique<QProcess>();
  player->setStandardInputFile(QProcess::nullDevice());
  player->setStandardOutputFile(QProcess::nullDevice());
  player->setStandardErrorFile(QProcess::nullDevice());
  player->start(program, {file.absoluteFilePath()});
  if (!player->waitForStarted(2000)) return false;
  // Stored only once it has started; on the earlier returns the slot stays empty, since StopSound
  // has already cleared it.
  CurrentPlayer() = std::move(player);
  return true;
}

}  // namespace vl
