#include "net/Connection.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <algorithm>

#include "support/Limits.h"

namespace onvifopen {

Connection::Connection() = default;
Connection::~Connection() { close(); }

bool Connection::open(const QString &host, quint16 port, int timeoutMs) {
    close();
    socket_ = std::make_unique<QTcpSocket>();
    socket_->setReadBufferSize(limits::kSocketReadBufferBytes);
    // Straight to the device: no proxy from the environment or the system.
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->connectToHost(host, port);
    if (!socket_->waitForConnected(timeoutMs)) {
        close();
        return false;
    }
    return true;
}

bool Connection::send(const QByteArray &bytes, int timeoutMs) {
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState)
        return false;
    if (socket_->write(bytes) != bytes.size())
        return false;
    QElapsedTimer timer;
    timer.start();
    while (socket_->bytesToWrite() > 0) {
        const int left = timeoutMs - static_cast<int>(timer.elapsed());
        if (left <= 0 || !socket_->waitForBytesWritten(left))
            return false;
    }
    return true;
}

ReadStatus Connection::readSome(QByteArray *buffer, int room, int timeoutMs) {
    if (!socket_)
        return ReadStatus::Closed;
    if (room <= 0)
        return ReadStatus::Data;
    if (socket_->bytesAvailable() == 0) {
        if (socket_->state() != QAbstractSocket::ConnectedState)
            return ReadStatus::Closed;
        if (!socket_->waitForReadyRead(timeoutMs)) {
            if (socket_->bytesAvailable() > 0)
                ;  // data came with the close
            else if (socket_->error() == QAbstractSocket::SocketTimeoutError &&
                     socket_->state() == QAbstractSocket::ConnectedState)
                return ReadStatus::Timeout;
            else
                return ReadStatus::Closed;
        }
    }
    // Straight into the caller's buffer: no chunk in between.
    const int want = static_cast<int>(std::min<qint64>(room, socket_->bytesAvailable()));
    const int old = buffer->size();
    buffer->resize(old + want);
    const qint64 got = want > 0 ? socket_->read(buffer->data() + old, want) : 0;
    buffer->resize(old + static_cast<int>(std::max<qint64>(got, 0)));
    if (got <= 0)
        return socket_->state() == QAbstractSocket::ConnectedState ? ReadStatus::Timeout
                                                                   : ReadStatus::Closed;
    return ReadStatus::Data;
}

void Connection::close() {
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
}

}  // namespace onvifopen
