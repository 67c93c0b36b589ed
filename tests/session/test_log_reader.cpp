// The synchronous reader against the simulator: what each outcome looks like in a snapshot, and
// that nothing more goes to the server once a part has shown the database or the connection
// unusable.

#include "datastore/uLogQueries.h"
#include "session/uLogReader.h"
#include "uSessionScenario.h"

#include <QJsonDocument>
#include <QTest>
#include <thread>

using namespace SessionTest;
using K = TOutcomeKind;

Q_DECLARE_METATYPE(TOutcomeKind)
Q_DECLARE_METATYPE(TVLFSource)

class TestLogReader : public QObject {
  Q_OBJECT
private Q_SLOTS:
  void detailsOutcomes_data() {
    QTest::addColumn<QJsonArray>("faults");
    QTest::addColumn<QStringList>("denied");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("timeout");
    QTest::addColumn<TOutcomeKind>("vlfs");
    QTest::addColumn<QString>("vlfText");
    QTest::addColumn<TOutcomeKind>("after"); // the parts read after the VLF list
    QTest::addColumn<QString>("lastSent");   // the last batch the server saw

    const QString done = "SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'Sales'";
    QTest::newRow("ok") << QJsonArray() << QStringList() << "Sales" << 60 << K::Ok << QString()
                        << K::Ok << done;
    QTest::newRow("refused")
        << QJsonArray() << QStringList{"loginfo"} << "Sales" << 60 << K::NotPermitted
        << "This login may not run DBCC LOGINFO (error 2571): it needs sysadmin." << K::Ok << done;
    QTest::newRow("offline") << QJsonArray() << QStringList() << "Archive" << 60 << K::Unavailable
                             << "The database is offline." << K::Unavailable << "USE [Archive]";
    QTest::newRow("dropped in the middle of a result")
        << QJsonArray{Fault("loginfo", {{"drop", "middle"}})} << QStringList() << "Sales" << 60
        << K::ConnectionLost << "The connection to the server was lost." << K::ConnectionLost
        << "DBCC LOGINFO";
    QTest::newRow("dropped before the answer")
        << QJsonArray{Fault("loginfo", {{"drop", "before"}})} << QStringList() << "Sales" << 60
        << K::ConnectionLost << "The connection to the server was lost." << K::ConnectionLost
        << "DBCC LOGINFO";
    QTest::newRow("malformed answer")
        << QJsonArray{Fault("loginfo", {{"malformed", true}})} << QStringList() << "Sales" << 60
        << K::ConnectionLost << "The connection to the server was lost." << K::ConnectionLost
        << "DBCC LOGINFO";
    QTest::newRow("timed out") << QJsonArray{Fault("loginfo", {{"delayMs", 4000}})} << QStringList()
                               << "Sales" << 1 << K::TimedOut
                               << "The server did not answer within the query time-out (1 s)."
                               << K::Ok << done;
    QTest::newRow("other error")
        << QJsonArray{Fault(
               "loginfo",
               {{"errors", QJsonArray{QJsonObject{{"number", 1205},
                                                  {"text", "Transaction was deadlocked."}}}}})}
        << QStringList() << "Sales" << 60 << K::Failed
        << "The server reported error 1205: Transaction was deadlocked." << K::Ok << done;
  }
  void detailsOutcomes() {
    QFETCH(QJsonArray, faults);
    QFETCH(QStringList, denied);
    QFETCH(QString, database);
    QFETCH(int, timeout);
    QFETCH(TOutcomeKind, vlfs);
    QFETCH(QString, vlfText);
    QFETCH(TOutcomeKind, after);
    QFETCH(QString, lastSent);

    TSqlSimProcess sim;
    QVERIFY2(sim.Start(Scenario(faults, denied)), qPrintable(sim.ErrorString()));
    TLogReaderSettings settings;
    settings.QueryTimeoutSeconds = timeout;
    TLogReader reader(settings);
    QVERIFY(reader.Connect(Props(sim)).Outcome.IsOk());

    TLogSpaceSnapshot logSpace;
    const TDetailsSnapshot d = reader.ReadDetails(database, &logSpace);
    QCOMPARE(d.Database, database);
    QCOMPARE(d.VLFs.Outcome.Kind, vlfs);
    if (!vlfText.isEmpty()) QCOMPARE(d.VLFs.Outcome.Text, vlfText);
    if (vlfs == K::Ok) QCOMPARE(d.VLFs.RowCount(), 4);
    for (const TOutcome* o : {&d.OpenTran.Outcome, &d.Files.Outcome, &d.Summary.RecoveryOutcome,
                              &d.Summary.BackupOutcome, &d.Summary.ReuseWaitOutcome})
      QCOMPARE(o->Kind, after);
    if (after == K::Ok) {
      QCOMPARE(d.Files.Rows.size(), 1);
      QCOMPARE(d.Summary.RecoveryModel, QString("FULL"));
      QVERIFY(!d.OpenTran.InfoMessages.isEmpty());
    }
    QCOMPARE(reader.IsConnectionLost(), vlfs == K::ConnectionLost);
    QCOMPARE(sim.LogLines().last(), lastSent);
    if (d.DatabaseOutcome.IsOk())
      QCOMPARE(logSpace.Rows.size(), 5); // the offline database is not reported
  }

  // Azure SQL Database reports version 12.0 yet is named for what it is (the driver gives the
  // version as 12.00.2000) and reads its details all the same; an availability-group secondary
  // without read access says so on the pages.
  void cloudAndReplicas_data() {
    QTest::addColumn<int>("engineEdition");
    QTest::addColumn<QString>("versionName");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("pageText"); // empty: the details read
    QTest::newRow("SQL Server 2014") << 3 << "SQL Server 2014 - 12.00.2000"
                                     << "Sales"
                                     << "";
    QTest::newRow("Azure SQL Database, another database") << 5 << "Azure SQL Database - 12.00.2000"
                                                          << "Sales"
                                                          << "";
    QTest::newRow("Azure SQL Managed Instance") << 8 << "Azure SQL Managed Instance - 12.00.2000"
                                                << "Sales"
                                                << "";
    QTest::newRow("unreadable secondary") << 3 << "SQL Server 2014 - 12.00.2000"
                                          << "Replica"
                                          << "availability-group secondary";
  }
  void cloudAndReplicas() {
    QFETCH(int, engineEdition);
    QFETCH(QString, versionName);
    QFETCH(QString, database);
    QFETCH(QString, pageText);
    QJsonObject scenario = QJsonDocument::fromJson(Scenario().toUtf8()).object();
    scenario["server"] = QJsonObject{{"version", "12.0.2000.8"}, {"engineEdition", engineEdition}};
    QJsonArray databases = scenario["databases"].toArray();
    databases.append(QJsonObject{{"name", "Replica"}, {"readable", false}});
    scenario["databases"] = databases;
    TSqlSimProcess sim;
    QVERIFY2(sim.Start(QString::fromUtf8(QJsonDocument(scenario).toJson())),
             qPrintable(sim.ErrorString()));
    TLogReader reader{TLogReaderSettings{}};
    const TConnectSnapshot c = reader.Connect(Props(sim));
    QVERIFY(c.Outcome.IsOk());
    QCOMPARE(c.EngineEdition, engineEdition);
    QCOMPARE(c.VersionName, versionName);
    QVERIFY2(c.Driver.contains("libtdsodbc"), qPrintable(c.Driver));

    const TDetailsSnapshot d = reader.ReadDetails(database, nullptr);
    if (pageText.isEmpty()) {
      QVERIFY(d.DatabaseOutcome.IsOk());
      return;
    }
    QCOMPARE(d.DatabaseOutcome.Kind, K::Unavailable);
    for (const TOutcome* o :
         {&d.VLFs.Outcome, &d.OpenTran.Outcome, &d.Files.Outcome, &d.Summary.RecoveryOutcome})
      QVERIFY2(o->Text.contains(pageText), qPrintable(o->Text));
  }

  // Azure SQL Database refuses USE and DBCC LOGINFO: each database is read over a connection to
  // it, from its views. A refusal there is said on the part it empties, never left blank.
  void azureDetails_data() {
    QTest::addColumn<QStringList>("denied");
    QTest::addColumn<QJsonArray>("mayOpen"); // the databases the login may open; empty: all
    QTest::addColumn<TOutcomeKind>("database");
    QTest::addColumn<TOutcomeKind>("summary");
    QTest::addColumn<TOutcomeKind>("vlfs");
    QTest::addColumn<QString>("text"); // in the first part that failed
    QTest::newRow("read") << QStringList() << QJsonArray() << K::Ok << K::Ok << K::Ok << "";
    QTest::newRow("database refused at login")
        << QStringList() << QJsonArray{"master"} << K::Failed << K::Failed << K::Failed
        << "the connection to this database failed";
    QTest::newRow("log stats refused")
        << QStringList{"dblogstats"} << QJsonArray() << K::Ok << K::NotPermitted << K::Ok
        << "This login may not read the log figures (sys.dm_db_log_stats) (error 229).";
    QTest::newRow("VLF view refused")
        << QStringList{"loginfodmv"} << QJsonArray() << K::Ok << K::Ok << K::NotPermitted
        << "This login may not read the VLF list (sys.dm_db_log_info) (error 229).";
  }
  void azureDetails() {
    QFETCH(QStringList, denied);
    QFETCH(QJsonArray, mayOpen);
    QFETCH(TOutcomeKind, database);
    QFETCH(TOutcomeKind, summary);
    QFETCH(TOutcomeKind, vlfs);
    QFETCH(QString, text);
    QJsonObject scenario = QJsonDocument::fromJson(Scenario({}, denied).toUtf8()).object();
    scenario["server"] = QJsonObject{{"version", "12.0.2000.8"}, {"engineEdition", 5}};
    if (!mayOpen.isEmpty()) {
      QJsonArray logins = scenario["logins"].toArray();
      QJsonObject login = logins[0].toObject();
      login["databases"] = mayOpen;
      logins[0] = login;
      scenario["logins"] = logins;
    }
    TSqlSimProcess sim;
    QVERIFY2(sim.Start(QString::fromUtf8(QJsonDocument(scenario).toJson())),
             qPrintable(sim.ErrorString()));
    TLogReader reader;
    QVERIFY(reader.Connect(Props(sim)).Outcome.IsOk());
    QStringList sent;
    reader.SetStatementObserver([&](const QString& t) { sent << t; });
    const auto logins = [&] {
      QStringList out;
      for (const QJsonObject& e : sim.LogEntries())
        if (e.value("event") == "login") out << e.value("database").toString();
      return out;
    };

    TLogSpaceSnapshot logSpace;
    const TDetailsSnapshot d = reader.ReadDetails("Sales", &logSpace);
    QCOMPARE(logins(), (QStringList{"", "Sales"}));
    QCOMPARE(d.DatabaseOutcome.Kind, database);
    QCOMPARE(d.Summary.RecoveryOutcome.Kind, summary);
    QCOMPARE(d.VLFs.Outcome.Kind, vlfs);
    QCOMPARE(logSpace.Outcome.Kind, summary);
    if (database != K::Ok) {
      QVERIFY(sent.isEmpty());
      for (const TOutcome* o : {&d.VLFs.Outcome, &d.OpenTran.Outcome, &d.Files.Outcome,
                                &d.Summary.BackupOutcome, &d.Summary.ReuseWaitOutcome}) {
        QVERIFY2(o->Text.contains(text), qPrintable(o->Text));
        QVERIFY2(o->Text.contains("Cannot open database"), qPrintable(o->Text));
      }
      QVERIFY(reader.IsConnected()); // the server's own connection is unharmed
      return;
    }
    QCOMPARE(sent, (QStringList{LogQueries::DatabaseLogStats(), LogQueries::LogInfo(),
                                "DBCC OPENTRAN", LogQueries::DatabaseLogFiles()}));
    QCOMPARE(d.VLFs.Source, TVLFSource::LogInfoViewOnly);
    QVERIFY(d.OpenTran.Outcome.IsOk());
    QCOMPARE(d.Files.Rows.size(), 1);
    QCOMPARE(d.Files.Rows[0].Status & 0x40, 0x40);
    QVERIFY(d.Summary.ReuseWaitAvailable);
    if (summary == K::Ok) {
      QCOMPARE(d.Summary.RecoveryModel, QString("FULL"));
      QCOMPARE(d.Summary.LogReuseWait, QString("NOTHING"));
      QVERIFY(!d.Summary.HasLogBackup);
      QCOMPARE(logSpace.Rows.size(), 1);
      QCOMPARE(logSpace.Rows[0].Name, QString("Sales"));
      QCOMPARE(logSpace.Rows[0].UsedPercent, 42.0);
    } else {
      QCOMPARE(d.Summary.RecoveryOutcome.Text, text);
      QCOMPARE(d.Summary.BackupOutcome.Text, text);
      QVERIFY(logSpace.Rows.isEmpty());
    }
    if (vlfs == K::Ok)
      QCOMPARE(d.VLFs.RowCount(), 4);
    else
      QCOMPARE(d.VLFs.Outcome.Text, text);

    // The same database again reuses its connection; another one gets its own.
    reader.ReadDetails("Sales");
    QCOMPARE(logins(), (QStringList{"", "Sales"}));
    QVERIFY(reader.ReadDetails("master").DatabaseOutcome.IsOk());
    QCOMPARE(logins(), (QStringList{"", "Sales", "master"}));
    // The overview still goes to the server's own connection.
    QVERIFY(reader.ReadOverview().Outcome.IsOk());
    QCOMPARE(logins().size(), 3);
  }

  // The database's own connection breaks: its parts say so, nothing more goes over it, and the
  // next read opens a new one.
  void azureDatabaseConnectionLost() {
    QJsonObject scenario =
        QJsonDocument::fromJson(
            Scenario({Fault("dblogstats", {{"drop", "before"}, {"count", 1}})}).toUtf8())
            .object();
    scenario["server"] = QJsonObject{{"version", "12.0.2000.8"}, {"engineEdition", 5}};
    TSqlSimProcess sim;
    QVERIFY2(sim.Start(QString::fromUtf8(QJsonDocument(scenario).toJson())),
             qPrintable(sim.ErrorString()));
    TLogReader reader;
    QVERIFY(reader.Connect(Props(sim)).Outcome.IsOk());
    QStringList sent;
    reader.SetStatementObserver([&](const QString& t) { sent << t; });
    const TDetailsSnapshot lost = reader.ReadDetails("Sales");
    QVERIFY(lost.DatabaseOutcome.IsOk());
    for (const TOutcome* o : {&lost.Summary.RecoveryOutcome, &lost.VLFs.Outcome,
                              &lost.OpenTran.Outcome, &lost.Files.Outcome})
      QCOMPARE(o->Kind, K::ConnectionLost);
    QCOMPARE(sent.size(), 1);
    const TDetailsSnapshot again = reader.ReadDetails("Sales");
    QVERIFY(again.Summary.RecoveryOutcome.IsOk());
    QVERIFY(again.VLFs.Outcome.IsOk());
    int logins = 0;
    for (const QJsonObject& e : sim.LogEntries())
      logins += e.value("event") == "login" ? 1 : 0;
    QCOMPARE(logins, 3);
  }

  // Cancel reaches a login to a database in progress, and the next read logs in again.
  void azureCancelDuringDatabaseLogin() {
    QJsonObject scenario = QJsonDocument::fromJson(Scenario().toUtf8()).object();
    scenario["server"] = QJsonObject{{"version", "12.0.2000.8"}, {"engineEdition", 5}};
    TSqlSimProcess sim;
    QVERIFY2(sim.Start(QString::fromUtf8(QJsonDocument(scenario).toJson())),
             qPrintable(sim.ErrorString()));
    TLogReader reader;
    QVERIFY(reader.Connect(Props(sim)).Outcome.IsOk());
    QJsonObject slow = scenario;
    slow["faults"] = QJsonArray{QJsonObject{{"loginReply", "trickle"}, {"intervalMs", 1000}}};
    QVERIFY(sim.ApplyScenario(QString::fromUtf8(QJsonDocument(slow).toJson())));

    TDetailsSnapshot d;
    std::thread worker([&] { d = reader.ReadDetails("Sales"); });
    const auto loggingIn = [&] {
      for (const QJsonObject& e : sim.LogEntries())
        if (e.value("event") == "login" && e.value("database") == "Sales") return true;
      return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(loggingIn(), 10000);
    reader.Cancel();
    worker.join();
    QCOMPARE(d.DatabaseOutcome.Kind, K::Cancelled);
    QCOMPARE(d.VLFs.Outcome.Kind, K::Cancelled);

    reader.ResetCancel();
    QVERIFY(sim.ApplyScenario(QString::fromUtf8(QJsonDocument(scenario).toJson())));
    QVERIFY(reader.ReadDetails("Sales").VLFs.Outcome.IsOk());
  }

  // A lost connection is found once: later reads send nothing and say so at once.
  void nothingSentOnceLost() {
    TSqlSimProcess sim;
    QVERIFY2(sim.Start(Scenario({Fault("use", {{"drop", "before"}})})),
             qPrintable(sim.ErrorString()));
    TLogReader reader;
    QVERIFY(reader.Connect(Props(sim)).Outcome.IsOk());
    QCOMPARE(reader.ReadDetails("Sales").DatabaseOutcome.Kind, K::ConnectionLost);
    const qsizetype sent = sim.LogLines().size();
    const TOverviewSnapshot o = reader.ReadOverview();
    QCOMPARE(o.Outcome.Kind, K::ConnectionLost);
    QCOMPARE(o.LogSpace.Outcome.Kind, K::ConnectionLost);
    QCOMPARE(sim.LogLines().size(), sent);
    QVERIFY(!reader.IsConnected());
  }

  // The server went away while the connection was idle.
  void serverGoneBetweenStatements() {
    TSqlSimProcess sim;
    QVERIFY2(sim.Start(Scenario()), qPrintable(sim.ErrorString()));
    TLogReader reader;
    QVERIFY(reader.Connect(Props(sim)).Outcome.IsOk());
    sim.Stop();
    const TDetailsSnapshot d = reader.ReadDetails("Sales");
    QCOMPARE(d.DatabaseOutcome.Kind, K::ConnectionLost);
    QVERIFY(reader.IsConnectionLost());
  }

  void overviewWithoutListPermission() {
    TSqlSimProcess sim;
    QVERIFY2(sim.Start(Scenario({}, {"sysdatabases"})), qPrintable(sim.ErrorString()));
    TLogReader reader;
    QVERIFY(reader.Connect(Props(sim)).Outcome.IsOk());
    const TOverviewSnapshot o = reader.ReadOverview();
    QCOMPARE(o.Outcome.Kind, K::NotPermitted);
    QCOMPARE(o.Outcome.ServerError, 229);
    QVERIFY(o.Databases.isEmpty());
    // The figures are still read, as they always were.
    QVERIFY(o.LogSpace.Outcome.IsOk());
    QCOMPARE(o.LogSpace.Rows.size(), 5);
  }

  void connectFailure() {
    TSqlSimProcess sim;
    QVERIFY2(sim.Start(Scenario()), qPrintable(sim.ErrorString()));
    TLogReader reader;
    TSQLConnectionProperties props = Props(sim);
    props.SQLPassword = "wrong";
    const TConnectSnapshot c = reader.Connect(props);
    QCOMPARE(c.Outcome.Kind, K::Failed);
    QVERIFY2(c.Errors.join(' ').contains("Login failed for user 'monitor'"),
             qPrintable(c.Errors.join(' ')));
    QVERIFY(!reader.IsConnected());

    const TConnectSnapshot ok = reader.Connect(Props(sim));
    QVERIFY(ok.Outcome.IsOk());
    QCOMPARE(ok.VersionName, QString("SQL Server 2008 R2 - 10.50.1600"));
    QCOMPARE(ok.Edition, QString("Enterprise Edition (64-bit)"));
  }

  // Which statements go to which server is chosen in one place.
  void statementsByVersion() {
    QVERIFY(StatementsFor(8).ReuseWait.isEmpty());
    QCOMPARE(StatementsFor(9).ReuseWait,
             QString("SELECT log_reuse_wait_desc FROM sys.databases WHERE name = N'%1'"));
    QCOMPARE(StatementsFor(16).VLFs, QString("DBCC LOGINFO"));
    // Azure SQL Database reads each database over its own connection, from the views.
    const TStatementSet azure = StatementsFor(12, 2000, 5);
    QVERIFY(azure.Use.isEmpty() && azure.VLFs.isEmpty() && azure.LastLogBackup.isEmpty());
    QCOMPARE(azure.LogInfoView, LogQueries::LogInfo());
    QCOMPARE(azure.LogFiles, LogQueries::DatabaseLogFiles());
    // Managed Instance switches with USE and has the views although it reports 12.0.
    QCOMPARE(StatementsFor(12, 2000, 8).Use, QString("USE %1"));
    QCOMPARE(StatementsFor(12, 2000, 8).LogInfoView, LogQueries::LogInfo());
  }
};

QTEST_GUILESS_MAIN(TestLogReader)
#include "test_log_reader.moc"
