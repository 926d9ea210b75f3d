#pragma once
// Work folders of the imports under the program folder's temp folder.

#include <string>

#include "util/InfoZip.h"

// Unpacks the archive into a new folder <app>/temp/<yyyymmddhhmmss>[_n]/ made for this call alone (two
// calls in one second get two folders), registered for deletion with the temporary files. Answers the
// folder with a trailing "/", or the empty text when the folder cannot be made or the archive cannot
// be unpacked whole (a member that would leave the folder refuses the archive; see MaxUnzippedBytes for
// the size cap); what a failed unzip wrote is removed at once.
// `failure`, when given, receives why it could not be unpacked (kTooLarge: answer kArchiveTooLargeText).
std::string UnzipToTempFolder(const std::string& zipPath, UnzipFailure* failure = nullptr);
