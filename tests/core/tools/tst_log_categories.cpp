/*
 * Provokes failures that the application logs and checks which logging category reports them. Each
 * row pairs a category with a function that tries to start a program that doesn't exist. The test
 * runs it twice, first with default rules, where nothing may be logged, then with debug output
 * enabled.
 */
#include "core/adb/AdbClientRun.h"
#include "core/tools/JobProcess.h"
#include "core/tools/ToolEnvironment.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <mutex>

using namespace lumivo;
using namespace Qt::StringLiterals;

// Something that fails in the way a category reports.
using Failure = std::function<void(const QString& missing_program)>;
Q_DECLARE_METATYPE(Failure)

namespace {

// A Qt message handler can be called from any thread that logs.
std::mutex messages_lock;
QStringList messages; // "category: text", guarded by messages_lock

void keep_message(QtMsgType, const QMessageLogContext& context, const QString& text) {
    std::lock_guard lock(messages_lock);
    messages << QString::fromLatin1(context.category) + u": "_s + text;
}

// The messages the failure gave, in the categories named `lumivo.*`.
QStringList lumivo_messages_of(const Failure& failure) {
    {
        // The lock is released before the failure runs, because keep_message takes the same
        // non-recursive mutex.
        std::lock_guard lock(messages_lock);
        messages.clear();
    }
    QTemporaryDir dir;
    const QtMessageHandler previous = qInstallMessageHandler(keep_message);
    // A failure must not throw, or the previous handler would not be put back; it must also log
    // before it returns.
    failure(dir.filePath(u"missing"_s));
    qInstallMessageHandler(previous);
    std::lock_guard lock(messages_lock);
    return messages.filter(QRegularExpression(u"^lumivo\\."_s));
}

} // namespace

class TestLogCategories : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rules set by one row would otherwise carry over into the next, which expects silence first.
    void init() { QLoggingCategory::setFilterRules(QString()); }
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    void failures_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<Failure>("failure");
        QTest::newRow("adb server start") << u"lumivo.devices"_s << Failure([](const QString& adb) {
            AdbClientRun run;
            run.start(adb, {u"start-server"_s}, std::chrono::seconds(5));
        });
        QTest::newRow("mirror start") << u"lumivo.mirror"_s << Failure([](const QString& scrcpy) {
            try {
                JobProcess::start({{scrcpy, u"-s"_s, u"serial"_s}, current_environment()});
            } catch (const ProcessStartError&) {
            }
        });
    }
    // Silent unless a maintainer asks, then in its own category.
    void failures() {
        QFETCH(QString, category);
        QFETCH(Failure, failure);
        // The environment variable takes precedence over setFilterRules(), so silence could not be
        // expected.
        if (qEnvironmentVariable("QT_LOGGING_RULES").contains(u"lumivo"_s))
            QSKIP("QT_LOGGING_RULES already names the categories");
        QCOMPARE(lumivo_messages_of(failure), QStringList());

        QLoggingCategory::setFilterRules(u"lumivo.*.debug=true"_s);
        const QStringList logged = lumivo_messages_of(failure);
        // Without this, the loop would pass on an empty list.
        QVERIFY(!logged.isEmpty());
        for (const QString& message : logged) {
            QVERIFY2(message.startsWith(category + u": "_s), qPrintable(message));
            QVERIFY2(message.contains(u"missing"_s), qPrintable(message));
        }
    }
};

QTEST_GUILESS_MAIN(TestLogCategories)
#include "tst_log_categories.moc"
