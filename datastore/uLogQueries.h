#pragma once
// The statements that read the log health of every database at once, and the version rules
// that decide which of them a server understands.

#include <QString>

namespace LogQueries {

// sys.databases (SQL Server 2005 and later): name, database_id, state, recovery_model_desc,
// log_reuse_wait, log_reuse_wait_desc and the server's clock (server_time), one row per
// database the login may see.
QString Databases();

// The latest log backup per database from msdb's backup history: database_name,
// last_log_backup (finish time). Databases never backed up have no row.
QString LastLogBackups();

// sys.dm_db_log_stats for every online database (SQL Server 2016 SP2 and later): name,
// total_vlf_count, active_vlf_count, log_backup_time, log_truncation_holdup_reason,
// total_log_size_mb, active_log_size_mb.
QString LogStats();

// sys.dm_db_log_info for the current database, in DBCC LOGINFO's columns (RecoveryUnitId,
// FileId, FileSize, StartOffset, FSeqNo, Status, Parity, CreateLSN) and order. It needs
// VIEW SERVER STATE (VIEW DATABASE PERFORMANCE STATE from 2022) instead of sysadmin.
// FileSize is exact from the offsets, except for each file's last VLF (the view gives MB with
// two decimals); CreateLSN is the view's text; RecoveryUnitId is NULL, as the view has none.
QString LogInfo();

// sys.dm_db_log_stats for the current database: recovery_model, log_truncation_holdup_reason,
// log_backup_time (start of the last log backup; 1900-01-01 when none), total_log_size_mb,
// active_log_size_mb, total_vlf_count and active_vlf_count. For servers where one connection
// reads one database (Azure SQL Database).
QString DatabaseLogStats();

// The current database's log files from sys.database_files, in the columns and units of
// sysfiles (fileid, name, filename, size, maxsize, growth in 8 KB pages or percent) with a
// status of 0x40 (log file) plus 0x100000 for growth in percent: the bits the view can tell.
QString DatabaseLogFiles();

// Whether the server has sys.dm_db_log_stats and sys.dm_db_log_info: 13.0.5026 (2016 SP2) and
// later. `productVersion` as SERVERPROPERTY('ProductVersion') gives it ("13.0.5026.0").
bool HasLogDmvs(const QString& productVersion);
// Whether the server has sys.databases: 9 (2005) and later.
bool HasCatalogViews(const QString& productVersion);

} // namespace LogQueries
