#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

#include <filesystem>

using namespace Qt::StringLiterals;

// The Debian package's files as CPack takes them (see CMakeLists.txt): the prefix stands for /usr.
class TestDebLayout : public QObject {
    Q_OBJECT

    const QString usr = QDir::cleanPath(QStringLiteral(LUMIVO_TEST_DEB_PREFIX));
    const QString version = QStringLiteral(LUMIVO_VERSION);

    QByteArray read(const QString& path) const {
        QFile file(usr + u'/' + path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("cannot read %s", qPrintable(file.fileName()));
            return {};
        }
        return file.readAll();
    }

    // A desktop entry's or a DEP-5 paragraph's "Key: value" / "Key=value" lines, first value wins.
    static QString value_of(const QByteArray& text, const QString& key, QChar separator) {
        const QString prefix = key + separator;
        for (const QString& line : QString::fromUtf8(text).split(u'\n')) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size()).trimmed();
        }
        return {};
    }

private Q_SLOTS:
    void it_holds_these_files_and_no_others() {
        QStringList files;
        QDirIterator it(usr, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(usr).relativeFilePath(it.next());
        files.sort();
        const QStringList expected{
            u"bin/lumivo"_s,
            u"lib/lumivo/lumivo"_s,
            u"lib/lumivo/tools/README.txt"_s,
            u"share/applications/lumivo.desktop"_s,
            u"share/doc/lumivo/README.md"_s,
            u"share/doc/lumivo/changelog.gz"_s,
            u"share/doc/lumivo/copyright"_s,
            u"share/icons/hicolor/scalable/apps/lumivo.svg"_s,
            u"share/metainfo/app.lumivo.Lumivo.metainfo.xml"_s,
        };
        QCOMPARE(files, expected);
    }

    void the_command_on_path_is_a_relative_link_to_the_program() {
        // Relative, so that it holds wherever dpkg unpacks the tree; lumivo finds its tools through it.
        const QFileInfo link(usr + u"/bin/lumivo"_s);
        QVERIFY(link.isSymLink());
        QCOMPARE(QFile::symLinkTarget(link.filePath()), usr + u"/lib/lumivo/lumivo"_s);
        QVERIFY(std::filesystem::read_symlink(link.filePath().toStdString()).is_relative());
        QVERIFY(QFileInfo(usr + u"/lib/lumivo/lumivo"_s).isExecutable());
    }

    void the_desktop_entry_starts_the_command_with_the_installed_icon() {
        const QByteArray entry = read(u"share/applications/lumivo.desktop"_s);
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        QCOMPARE(value_of(entry, u"Exec"_s, u'='), u"lumivo"_s);
        const QString icon = value_of(entry, u"Icon"_s, u'=');
        QVERIFY(QFileInfo::exists(usr + u"/share/icons/hicolor/scalable/apps/"_s + icon + u".svg"_s));
        // The menu's one line names both things the program is for.
        const QString comment = value_of(entry, u"Comment"_s, u'=');
        QVERIFY2(comment.contains(u"mirror"_s) && comment.contains(u"install"_s), qPrintable(comment));
    }

    void the_copyright_is_machine_readable_with_each_licence_spelled_out() {
        const QByteArray text = read(u"share/doc/lumivo/copyright"_s);
        QVERIFY(
            text.startsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
        // Paragraphs are separated by empty lines; a Files paragraph's licence needs a stand-alone
        // paragraph that gives its text.
        const QStringList paragraphs = QString::fromUtf8(text).split(u"\n\n"_s, Qt::SkipEmptyParts);
        QStringList used;
        QStringList spelled_out;
        for (const QString& paragraph : paragraphs) {
            const QByteArray bytes = paragraph.toUtf8() + '\n';
            const QString licence = value_of(bytes, u"License"_s, u':');
            if (paragraph.startsWith(u"Files:"_s)) {
                QVERIFY2(value_of(bytes, u"Copyright"_s, u':').contains(u"The Lumivo developers"_s),
                         qPrintable(paragraph));
                used << licence;
            } else if (paragraph.startsWith(u"License:"_s) && paragraph.count(u'\n') > 2) {
                spelled_out << licence;
            }
        }
        QCOMPARE(used, QStringList{u"Apache-2.0"_s});
        for (const QString& licence : std::as_const(used))
            QVERIFY2(spelled_out.contains(licence), qPrintable(licence));
    }

    void the_changelog_is_compressed_reproducibly_and_starts_with_this_version() {
        const QByteArray gz = read(u"share/doc/lumivo/changelog.gz"_s);
        QVERIFY(gz.size() > 18);
        QCOMPARE(gz.left(3), QByteArray("\x1f\x8b\x08", 3));
        // `gzip -9n`: no file name (FLG.FNAME), no time stamp, the best compression (XFL 2).
        QCOMPARE(gz.at(3) & 0x08, 0);
        QCOMPARE(gz.mid(4, 4), QByteArray(4, '\0'));
        QCOMPARE(gz.at(8), '\x02');

        QProcess gunzip;
        gunzip.start(u"gzip"_s, {u"-dc"_s, usr + u"/share/doc/lumivo/changelog.gz"_s});
        QVERIFY(gunzip.waitForFinished(10000));
        QCOMPARE(gunzip.exitCode(), 0);
        const QString text = QString::fromUtf8(gunzip.readAllStandardOutput());
        QVERIFY2(text.startsWith(u"lumivo ("_s + version + u") "_s), qPrintable(text.section(u'\n', 0, 0)));
        // Each entry ends with a trailer line in Debian's form: name, address, RFC 5322 date.
        static const QRegularExpression trailer(
            uR"(^ -- [^<\n]+ <[^>\n]+@[^>\n]+>  \w{3}, \d{1,2} \w{3} \d{4} \d\d:\d\d:\d\d [+-]\d{4}$)"_s,
            QRegularExpression::MultilineOption);
        QVERIFY(trailer.match(text).hasMatch());
    }

    void the_readme_is_the_repository_s() {
        QFile source(QStringLiteral(LUMIVO_SOURCE_DIR) + u"/README.md"_s);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(read(u"share/doc/lumivo/README.md"_s), source.readAll());
    }

    void the_appstream_metadata_describes_this_release() {
        const QByteArray xml = read(u"share/metainfo/app.lumivo.Lumivo.metainfo.xml"_s);
        QXmlStreamReader reader(xml);
        QString root_type, id, homepage, launchable, licence;
        QStringList releases;
        bool has_screenshots = false;
        while (!reader.atEnd()) {
            if (reader.readNext() != QXmlStreamReader::StartElement)
                continue;
            const auto name = reader.name();
            if (name == u"component"_s) {
                root_type = reader.attributes().value(u"type"_s).toString();
            } else if (name == u"id"_s) {
                id = reader.readElementText();
            } else if (name == u"url"_s && reader.attributes().value(u"type"_s) == u"homepage"_s) {
                homepage = reader.readElementText();
            } else if (name == u"launchable"_s) {
                launchable = reader.readElementText();
            } else if (name == u"project_license"_s) {
                licence = reader.readElementText();
            } else if (name == u"release"_s) {
                releases << reader.attributes().value(u"version"_s).toString();
            } else if (name == u"screenshots"_s) {
                has_screenshots = true;
            }
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(root_type, u"desktop-application"_s);
        QCOMPARE(id, u"app.lumivo.Lumivo"_s);
        QCOMPARE(homepage, u"https://lumivo.app"_s);
        QCOMPARE(licence, u"Apache-2.0"_s);
        // A software centre opens the program through the desktop entry the package installs.
        QVERIFY2(QFileInfo::exists(usr + u"/share/applications/"_s + launchable), qPrintable(launchable));
        // The newest release comes first and is this one.
        QVERIFY(!releases.isEmpty());
        QCOMPARE(releases.first(), version);
        // No screenshot until the site that would serve it exists.
        QVERIFY(!has_screenshots);
    }
};

QTEST_GUILESS_MAIN(TestDebLayout)
#include "tst_deb_layout.moc"
