#pragma once
// Background work: a work item (CWork) and the description of its job (CWorkDesc), posted together to
// the thread pool (CExportThreadPool) by the command that starts the job. The indicator export and
// import derive their items from CWork; each item opens its own database connection on the
// description's dbPath, since the main connection belongs to the UI thread.

#include <atomic>
#include <string>
#include <utility>

// What one job is to do. The texts start empty.
class CWorkDesc {
  public:
    CWorkDesc() = default;
    virtual ~CWorkDesc() = default;

    void SetSql(std::string value) { sql = std::move(value); }  // the SELECT whose rows are exported
    std::string GetSql() const { return sql; }
    void SetOutputFile(std::string value) { outputFile = std::move(value); }  // the file to write
    std::string GetOutputFile() const { return outputFile; }
    void SetSeparator(std::string value) { separator = std::move(value); }  // the field separator
    std::string GetSeparator() const { return separator; }
    void SetDbPath(std::string value) { dbPath = std::move(value); }  // the database the item opens
    std::string GetDbPath() const { return dbPath; }
    void SetParameter(std::string value) { parameter = std::move(value); }  // the command's JSON parameter
    std::string GetParameter() const { return parameter; }

    // Who started the job and in which speciality: a worker addresses the job's row with these, never
    // with the session (which may have changed since).
    void SetUserId(std::string value) { userId = std::move(value); }
    std::string GetUserId() const { return userId; }
    void SetSpecCode(std::string value) { specCode = std::move(value); }
    std::string GetSpecCode() const { return specCode; }
    // The zero-based column whose commas the export writes as TABs; -1 for none.
    int commaColumn = -1;

  private:
    std::string sql;
    std::string outputFile;
    std::string separator;
    std::string dbPath;
    std::string parameter;
    std::string userId;
    std::string specCode;
};

// A job that runs once on a worker of the pool.
class CWork {
  public:
    virtual ~CWork() = default;
    // The job; runs on a worker thread with the description posted with the item.
    virtual void Run(CWorkDesc* desc) = 0;

    // 1 while the job may go on. A cancel (or the pool's stop) sets 0; Run polls it and stops early.
    std::atomic<int> keepRunning{1};
};
