// The state's files (the database and its journal) opened only where no link stands: a link
// planted at either path would have the report write the file it points to.
#pragma once

// The name of the SQLite file layer to open the state with: on Windows one that refuses a
// symbolic link, junction or other reparse point at a file's path; elsewhere nothing, as
// SQLite's own opens every file there with O_NOFOLLOW.
const char* NoLinkVfsName();
