#include "app/mtconnect_adapter.h"

#include "core/station.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace quorlan {

namespace {
constexpr int kSampleMs = static_cast<int>(kFeedSamplePeriod * 1000);
constexpr int kSystemSendBuffer = 16 * 1024;
} // namespace

MtconnectAdapter::MtconnectAdapter(Station& st, qint64 maxUnsent) : st_(st), maxUnsent_(maxUnsent)
{
    timer_.setInterval(kSampleMs);
    connect(&timer_, &QTimer::timeout, this, [this] { sample(); });
    connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

MtconnectAdapter::~MtconnectAdapter()
{
    for (QTcpSocket* client : clients_) {
        client->disconnect(this);
        client->abort();
        delete client;
    }
}

bool MtconnectAdapter::listen(const std::string& address, quint16 port, std::string* why)
{
    QHostAddress host(QHostAddress::LocalHost);
    if (!address.empty() && !host.setAddress(QString::fromStdString(address))) {
        if (why)
            *why = "\"" + address + "\" is not an address";
        return false;
    }
    if (server_.listen(host, port))
        return true;
    if (why)
        *why = server_.errorString().toStdString();
    return false;
}

std::string MtconnectAdapter::timestamp() const
{
    return shdrTimestamp(std::chrono::system_clock::now());
}

void MtconnectAdapter::sample()
{
    if (!clients_.empty())
        update();
}

void MtconnectAdapter::update()
{
    const std::string lines = feed_.changes(reader_.read(st_), st_.clock.now(), timestamp());
    if (lines.empty())
        return;
    for (QTcpSocket* client : std::vector<QTcpSocket*>(clients_))
        static_cast<void>(send(client, lines));
}

void MtconnectAdapter::accept()
{
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        if (clientCount() >= kMaxClients) {
            client->abort();
            client->deleteLater();
            continue;
        }
        // The first listener gets every item read afresh; a later one what the others have, after
        // they have heard what changed.
        if (clients_.empty())
            feed_.reset();
        update();
        // What a client leaves unread stays small in the system's buffers too.
        client->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSystemSendBuffer);
        clients_.push_back(client);
        connect(client, &QTcpSocket::readyRead, this, [this, client] { readFrom(client); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] { drop(client); });
        if (send(client, feed_.snapshot(timestamp())))
            timer_.start();
    }
}

void MtconnectAdapter::readFrom(QTcpSocket* client)
{
    while (client->canReadLine()) {
        const QByteArray line = client->readLine(kMaxLine + 1).trimmed();
        const std::string answer = shdrAnswer(std::string_view(line.constData(), line.size()));
        if (!answer.empty() && !send(client, answer))
            return;
    }
    // A line longer than any request is garbage: thrown away, not kept growing.
    if (client->bytesAvailable() > kMaxLine)
        client->readAll();
}

bool MtconnectAdapter::send(QTcpSocket* client, const std::string& text)
{
    if (client->bytesToWrite() + static_cast<qint64>(text.size()) > maxUnsent_) {
        cutOff(client);
        return false;
    }
    client->write(text.data(), static_cast<qint64>(text.size()));
    return true;
}

void MtconnectAdapter::drop(QTcpSocket* client)
{
    const auto it = std::find(clients_.begin(), clients_.end(), client);
    if (it == clients_.end())
        return;
    clients_.erase(it);
    client->disconnect(this);
    client->abort();
    client->deleteLater();
    if (clients_.empty())
        timer_.stop();
}

void MtconnectAdapter::cutOff(QTcpSocket* client)
{
    // Reset, not closed: a close would leave what the system still holds for the client to trickle
    // out through its shut window, with the connection half open on our side until it is all read.
    const linger now{1, 0};
    setsockopt(static_cast<int>(client->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    drop(client);
}

std::unique_ptr<MtconnectAdapter> startMtconnect(Station& st)
{
    const int port = st.settings.mtconnectPort;
    if (port <= 0)
        return nullptr;
    auto adapter = std::make_unique<MtconnectAdapter>(st);
    std::string why;
    if (adapter->listen(st.settings.mtconnectAddress, static_cast<quint16>(port), &why))
        return adapter;
    st.ui.message("The shop-monitoring feed cannot listen on port " + std::to_string(port) + ": " + why +
                      ".",
                  Buttons::Ok, Icon::Warning);
    return nullptr;
}

} // namespace quorlan
