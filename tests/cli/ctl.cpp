/*
 * Finds a local port with nothing listening by binding port 0 and then closing it.
 */
#include "ctl.h"

#include <QTcpServer>

namespace gantrel::test {

int closedPort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 1;
    const int port = server.serverPort();
    server.close();
    return port;
}

}  // namespace gantrel::test
