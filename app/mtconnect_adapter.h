#pragma once

// The shop-monitoring feed: a TCP port the shop's agent connects to and reads the machine's state
// from, line by line. Read-only: the only thing a client may ask is the heartbeat. Everything runs
// on the event loop without blocking, so a slow or dead client never holds the machine up.

#include "station/mtconnect_items.h"
#include "station/shdr.h"

#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <memory>
#include <vector>

class QTcpSocket;

namespace quorlan {

struct Station;

class MtconnectAdapter : public QObject {
public:
    // At most this many clients at once (a shop's agent, perhaps a second one); more are refused.
    static constexpr int kMaxClients = 4;
    // A client that leaves this much unread is dropped: the station does not hold a backlog.
    static constexpr qint64 kMaxUnsent = 256 * 1024;
    // The longest line a client may send; anything longer is thrown away.
    static constexpr qint64 kMaxLine = 1024;

    explicit MtconnectAdapter(Station& st, qint64 maxUnsent = kMaxUnsent);
    ~MtconnectAdapter() override;

    // Listens on the address (empty: loopback only) and port (0: any free one); false with the
    // reason when it cannot.
    bool listen(const std::string& address, quint16 port, std::string* why);
    quint16 port() const { return server_.serverPort(); }
    int clientCount() const { return static_cast<int>(clients_.size()); }

    // Reads the items and sends every client what changed. Ten times a second while anyone
    // listens.
    void sample();

private:
    // Sends every client what changed since the last update.
    void update();
    void accept();
    void readFrom(QTcpSocket* client);
    // Queues text for a client; false when the client was dropped for what it left unread.
    bool send(QTcpSocket* client, const std::string& text);
    void drop(QTcpSocket* client);
    // Drops a client that stopped reading, and everything still queued for it.
    void cutOff(QTcpSocket* client);
    std::string timestamp() const;

    Station& st_;
    qint64 maxUnsent_;
    QTcpServer server_;
    QTimer timer_;
    std::vector<QTcpSocket*> clients_;
    ItemReader reader_;
    ShdrFeed feed_;
};

// Starts the feed when the machine's settings give it a port; null when they do not, or when it
// cannot listen (the operator is told).
std::unique_ptr<MtconnectAdapter> startMtconnect(Station& st);

} // namespace quorlan
