#include "core/tools/Host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

// The folder that `cmake --install` made (see CMakeLists.txt): the program must find its resource
// directory, and the tools folder in it, where the install put them, wherever the folder lies.
class TestInstalledLayout : public QObject {
    Q_OBJECT

    const QString prefix = QDir::cleanPath(QStringLiteral(LUMIVO_TEST_PREFIX));

    QString executable() const {
#if defined(Q_OS_MACOS)
        return prefix + u"/Lumivo.app/Contents/MacOS/Lumivo"_s;
#elif defined(Q_OS_WIN)
        return prefix + u"/lumivo.exe"_s;
#else
        return prefix + u"/lumivo"_s;
#endif
    }

    QString expected_resource_dir() const {
        // Absolute as this system writes it (under Wine the build tree's path gains a drive letter).
        const QString root = QFileInfo(prefix).absoluteFilePath();
#if defined(Q_OS_MACOS)
        return root + u"/Lumivo.app/Contents/Resources"_s;
#else
        return root;
#endif
    }

private Q_SLOTS:
    void the_program_is_installed() {
        const QFileInfo program(executable());
        QVERIFY2(program.isFile(), qPrintable(program.filePath()));
        QVERIFY(program.isExecutable());
    }

    void it_finds_its_resource_directory_where_it_lies() {
        const QString resources = Host::resource_dir(QFileInfo(executable()).absolutePath());
        QCOMPARE(resources, expected_resource_dir());
    }

    void the_tools_folder_is_in_the_resource_directory() {
        const Host host{Host::system_name(QSysInfo::kernelType()),
                        Host::resource_dir(QFileInfo(executable()).absolutePath())};
        QVERIFY(QFileInfo(host.tools_dir()).isDir());
        QFile readme(host.tools_dir() + u"/README.txt"_s);
        QVERIFY(readme.open(QIODevice::ReadOnly));
        const QByteArray text = readme.readAll();
        // It tells where each system's tools go.
        QVERIFY(text.contains("windows\\scrcpy\\"));
        QVERIFY(text.contains("macos/platform-tools/"));
        QVERIFY(text.contains("macos/scrcpy/"));
    }

    void nothing_else_is_installed_at_the_top() {
        QStringList entries = QDir(prefix).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        entries.sort();
#if defined(Q_OS_MACOS)
        QCOMPARE(entries, QStringList{u"Lumivo.app"_s});
#else
        QCOMPARE(entries, (QStringList{QFileInfo(executable()).fileName(), u"tools"_s}));
#endif
    }
};

QTEST_GUILESS_MAIN(TestInstalledLayout)
#include "tst_installed_layout.moc"
