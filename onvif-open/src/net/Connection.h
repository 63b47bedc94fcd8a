// One TCP connection used in blocking style from a single thread (the one
// that opened it): every wait has a time-out, and reads append to a
// caller's buffer only up to the caller's limit.
#ifndef ONVIF_OPEN_CONNECTION_H
#define ONVIF_OPEN_CONNECTION_H

#include <QByteArray>
#include <QString>
#include <memory>

#include <QtGlobal>
QT_BEGIN_NAMESPACE
class QTcpSocket;
QT_END_NAMESPACE

namespace onvifopen {

enum class ReadStatus { Data, Timeout, Closed };

class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    bool open(const QString &host, quint16 port, int timeoutMs);
    bool send(const QByteArray &bytes, int timeoutMs);
    // Waits up to timeoutMs for bytes and appends what is there, but never
    // more than room bytes (room <= 0 reads nothing and reports Data).
    ReadStatus readSome(QByteArray *buffer, int room, int timeoutMs);
    void close();

private:
    std::unique_ptr<QTcpSocket> socket_;
};

}  // namespace onvifopen

#endif
