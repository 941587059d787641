// Runs one update check against the address given as its argument, with the program's own error
// report on standard output, so that a test can see exactly what the program prints.
#include "update/UpdateCheck.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2)
        return 2;
    lumivo::UpdateEndpoint endpoint;
    endpoint.url = QUrl(arguments[1]);
    return lumivo::_check_for_update(endpoint) ? 1 : 0;
}
