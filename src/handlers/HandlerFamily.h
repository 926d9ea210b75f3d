#pragma once
// The handler family: every command's handler is one of a few kinds, and the kinds that wrap their
// implementation in a transaction on the main database are written once here.
//
//   forwarding            return Implementation(parameter);   no transaction of its own
//   transactional         return RunTransaction([&] { return Implementation(parameter); });
//   transactional with    return RunTransactionWithCleanup([&] { return Implementation(parameter); });
//     clean-up
//   fixed reply           return a fixed JsonReply text
//   empty                 EmptyCommandHandler
//   own logic             steps of its own, written where the handler is
//
// A handler is named after its command ("user_create" is user_create) and keeps no state.

#include <functional>
#include <string>

// The reply when the command's transaction cannot begin, because one is already open on the main
// database or the database refuses: the command is not run.
inline constexpr const char* kReplyTransactionNotBegun = "启动事务失败";
// The reply when the command's work could not be committed (the disk, or a transaction the database
// rolled back by itself part-way): nothing of it is kept.
inline constexpr const char* kReplyCommitFailed = "提交事务失败，所做修改已撤销";
// The reply when the commit failed and the database cannot tell now whether the work stands: its files
// are decided by the next opening, as after a kill.
inline constexpr const char* kReplyCommitUndetermined = "提交事务失败，修改是否已保存尚无法确定";
// The reply when a file the command wrote cannot take its name before the commit: nothing of the
// command is kept, and every file is as it was.
inline constexpr const char* kReplyFilesNotPlaced = "生成文件失败，所做修改已撤销";
// The reply when the implementation ended by an exception rather than a reply.
inline constexpr const char* kReplyCommandAborted = "命令执行出错，所做修改已撤销";

// Runs the implementation in a transaction of its own on the main database and answers its reply.
// The transaction is committed only when the reply's "state" (member name without regard to case) is
// exactly "1", and rolled back otherwise (also for a reply that is empty or no JSON, which comes back
// unchanged). A commit that fails is rolled back and the reply is "state" "0" with kReplyCommitFailed. A
// transaction already open is never joined: the reply is "state" "0" with kReplyTransactionNotBegun and the
// implementation does not run.
std::string RunTransaction(const std::function<std::string()>& implementation);

// RunTransaction, deleting the registered temporary files (DE_FILELIST) after the implementation and
// before its outcome is read, unless sysconfig.ini keeps them. The files go whether the command
// succeeded or not; a roll-back brings back the list's rows, not the files.
std::string RunTransactionWithCleanup(const std::function<std::string()>& implementation);
