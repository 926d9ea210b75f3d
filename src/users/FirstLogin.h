#pragma once
// First-login initialisation: the user's own working database, built from a resource package that
// the resource server hands out.
//
// The package is downloaded into "tempDir/res/" under the program folder and unpacked there; the
// per-user database "DB/<login>_<server address>/TABRON_USER.DB" is created, the program folder's
// schema script "initial.sql" is run on it, the data files that the package's "res.txt" lists are
// loaded, and the registration row of CL_USERS_LOGIN is marked initialised. Every finished step and
// every failure is reported in a message box. A run that stops part-way leaves what it made; the next
// login offers the run again.
//
// The resource service is "http://<server>/getResFile.jsp", <server> being sysconfig.ini [resource]
// server (host, or host:port), by default "127.0.0.1:8080".

#include <string>

// The whole run on the session's login name and server address: 1 when every step succeeded, else 0.
int InitializeSystem();

// The per-user folder, made when missing, as a path ending in "/"; the empty text when it cannot be
// made.
std::string GetUserDbFolder();

// Runs the schema script on the per-user database: statements end at each ";" outside quotes, lines
// are joined with nothing between them, a "--" comment runs to the end of its line, and text after the
// last ";" is ignored. 1 when every statement ran, else 0.
int ExecuteSqlFile(const std::string& path);

// Loads the data files that "res.txt" in the folder (a path ending in "/") lists with lines holding
// name="<table>" and data="<file>" into the per-user database; fields are separated by four blanks.
// 1 when every listed file was loaded, else 0 at the first that was not.
int ImportResourceData(const std::string& folder);

// Sets IF_INITIALIZE to 1 on the session's registration row; 1 when the statement ran (also when no
// row matched), 0 when it failed.
int MarkUserInitialized();

// The address of the resource service page.
std::string GetResourceServiceUrl();
