// naveth-dev-backend: the development back end on loopback, with demo accounts.
#include "dev_backend.h"

#include <build_config.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

void addControlRoutes(DevBackend &backend);

namespace {

// Runs on every start, not only for --help, because main() hands the text to the parser before
// parsing. The port is filled in by arg() on the first literal only; the parts appended later are
// taken as they stand.
QString description()
{
    QString text =
        QStringLiteral(
            "Development back end of the Naveth client. It serves the account, support, branding, "
            "announcement "
            "and update API on 127.0.0.1 only, under /api and at the root, with state kept in memory, or "
            "with --state in a file.\n"
            "Build the client with the dev preset (API base http://127.0.0.1:%1/api) to use it.\n\n"
            "Seeded accounts:\n")
            .arg(build::devBackendPort);
    // Seeds a temporary state just to list its accounts; the state that the backend serves is a
    // separate one.
    for (const QString &line : DevState().seedDemo())
        text += QStringLiteral("  ") + line + QLatin1Char('\n');
    text += QStringLiteral(
        "\nFault knobs (also at run time: POST /_dev/fault with the same JSON, DELETE /_dev/faults):\n"
        "  --fault 'ROUTE=JSON', ROUTE as \"POST /v1/auth/login\" or \"*\"; JSON keys:\n"
        "    status (answer with it instead of the route), body (text), headers (object),\n"
        "    head_delay_ms, body_piece_delay_ms + body_pieces (trickle the body), close_mid_body,\n"
        "    drop_connection, malformed (broken JSON body), times (next N calls, -1 = until cleared),\n"
        "    pad_to (grow the body to this many bytes, made as it is sent: blanks, or with pad_key a\n"
        "    JSON list of filler texts under that key), unsized (the padded body without a length),\n"
        "    trickle_ms (head at once, then one byte this often, for ever)\n"
        "Other control endpoints: GET /_dev/requests (recent requests, credentials removed),\n"
        "  POST /_dev/config-changed {\"email\": ...} (new configuration, event on open streams)\n");
    return text;
}

} // namespace

// Sets everything up before the port opens, then runs until the event loop ends. Exit code 1 means
// that the state file or the port could not be used, 2 a malformed --fault.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("naveth-dev-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(description());
    parser.addHelpOption();
    const QCommandLineOption port(
        {QStringLiteral("p"), QStringLiteral("port")},
        QStringLiteral("Port on 127.0.0.1 (default %1; 0 picks a free one).").arg(build::devBackendPort),
        QStringLiteral("N"), QString::number(build::devBackendPort));
    const QCommandLineOption fault(QStringLiteral("fault"),
                                   QStringLiteral("A fault knob, see above; repeatable."),
                                   QStringLiteral("ROUTE=JSON"));
    const QCommandLineOption accessTtl(QStringLiteral("access-ttl"),
                                       QStringLiteral("Access token lifetime in seconds (default 900)."),
                                       QStringLiteral("S"), QStringLiteral("900"));
    const QCommandLineOption autoReply(
        QStringLiteral("auto-reply-ms"),
        QStringLiteral("Support answers a user message after this long; -1 never "
                       "(default 3000)."),
        QStringLiteral("MS"), QStringLiteral("3000"));
    const QCommandLineOption stateFile(
        QStringLiteral("state"),
        QStringLiteral("Keep the accounts and sessions in this file: read at the start when it exists, "
                       "written after every change. The demo accounts are seeded only into a new file."),
        QStringLiteral("FILE"));
    parser.addOptions({port, fault, accessTtl, autoReply, stateFile});
    // Ends the process itself on --help or an unknown option, so nothing below runs then.
    parser.process(app);

    // Declared after app, so it is destroyed before the application object that its sockets and
    // timers depend on.
    DevBackend backend;
    addControlRoutes(backend);
    const QStringList accounts = backend.seedDemo();
    // Asked before keepStateIn(), which may create the file; asked afterwards, a new file could be
    // reported as restored.
    const bool restored = parser.isSet(stateFile) && QFileInfo::exists(parser.value(stateFile));
    if (parser.isSet(stateFile)) {
        // An empty string means success; otherwise it holds the reason, which goes to stderr.
        if (const QString error = backend.keepStateIn(parser.value(stateFile)); !error.isEmpty()) {
            std::fprintf(stderr, "cannot use the state file %s: %s\n", qPrintable(parser.value(stateFile)),
                         qPrintable(error));
            return 1;
        }
    }
    // Set after the state file is taken up, so the command line has the last word.
    backend.state().accessTokenLifetimeSeconds = parser.value(accessTtl).toInt();
    backend.autoReplyMs = parser.value(autoReply).toInt();
    for (const QString &knob : parser.values(fault)) {
        // Splits at the first "=", so the JSON may contain more of them. In 'POST
        // /v1/auth/login={"status":500}' eq is 19 and the route is the 19 characters before it.
        const qsizetype eq = knob.indexOf(QLatin1Char('='));
        // With the last argument false, a syntax error yields a discarded value instead of an
        // exception; is_object() is false for that, so one test covers broken JSON and JSON of
        // another kind. Without any "=", eq is -1 and the test below rejects the knob whatever was
        // parsed.
        const auto json = nlohmann::json::parse(knob.mid(eq + 1).toStdString(), nullptr, false);
        if (eq <= 0 || !json.is_object()) {
            std::fprintf(stderr, "bad --fault %s (expected ROUTE=JSON)\n", qPrintable(knob));
            return 2;
        }
        // Faults are in place before listen(), so even the first request meets them.
        backend.setFault(knob.left(eq), DevFault::fromJson(json));
    }

    bool ok = false;
    const int wanted = parser.value(port).toInt(&ok);
    // The order matters: the range is checked before the cast, as 65536 would wrap to 0 and
    // quietly pick a free port. listen() is reached only with a usable number.
    if (!ok || wanted < 0 || wanted > 65535 || !backend.listen(quint16(wanted))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", qPrintable(parser.value(port)));
        return 1;
    }
    // Taken from the backend after listening, since with port 0 the option does not tell the real
    // port.
    std::printf("naveth-dev-backend on %s\n", qPrintable(backend.baseUrl()));
    if (parser.isSet(stateFile))
        std::printf("State in %s (%s)\n", qPrintable(parser.value(stateFile)),
                    restored ? "restored from the last run" : "new");
    std::printf("Demo accounts:\n");
    for (const QString &line : accounts)
        std::printf("  %s\n", qPrintable(line));
    // Output to a pipe or file is buffered in full, and exec() does not return while the server
    // runs. Without the flush, a script waiting for the address would see nothing.
    std::fflush(stdout);
    return app.exec();
}
