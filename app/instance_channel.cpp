// SPDX-License-Identifier: GPL-2.0-or-later
#include "app/instance_channel.h"

#include <QDataStream>
#include <QLocalSocket>

#include "app/message_box.h"
#include "controls/html_message_box.h"

namespace tessary {
namespace {

// Passes a list of files between two instances over a local socket. The sender writes one
// QStringList and waits; the server answers with this single byte once the whole list has been
// read, and only that byte counts as success. Both ends must keep the same QDataStream version, or
// the list could be misread.
constexpr char kTaken = '1';
// Far more than any file manager passes; a larger message is not ours.
constexpr qint64 kMaxMessageBytes = 16 * 1024 * 1024;

}  // namespace

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::OnNewConnection);
}

bool InstanceServer::Listen(const QString& path) {
  QLocalServer::removeServer(path);
  return server_.listen(path);
}

void InstanceServer::OnNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (socket->bytesAvailable() > kMaxMessageBytes) {
        socket->abort();
        return;
      }
      QDataStream in(socket);
      in.setVersion(QDataStream::Qt_6_4);
      // readyRead may come with only part of the list. A failed commit puts the bytes read back,
      // and the next signal starts again from the beginning.
      in.startTransaction();
      QStringList files;
      in >> files;
      if (!in.commitTransaction()) return;  // the rest is still on its way
      // Answered before the signal, so the sender need not wait for whatever the receivers do with
      // the files.
      socket->write(&kTaken, 1);
      socket->flush();
      emit filesReceived(files);
    });
  }
}

bool SendFilesToFirstInstance(const QString& path, const QStringList& files, int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(timeoutMs)) return false;
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_4);
  out << files;
  socket.write(message);
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // Each wait has the full timeout to itself: with 5000 ms, connecting, writing and waiting for
  // the answer can take about 15 seconds together.
  while (socket.bytesAvailable() < 1)
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  char answer = 0;
  return socket.read(&answer, 1) == 1 && answer == kTaken;
}

int HandOverToFirstInstance(const QString& path, const QStringList& files, int timeoutMs) {
  if (SendFilesToFirstInstance(path, files, timeoutMs)) return 0;
  ShowMessageBox(nullptr, QStringLiteral("Another instance of application is already running"),
                 HtmlMessageBox::kNotice);
  return 1;
}

}  // namespace tessary
