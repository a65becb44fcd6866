#pragma once

namespace veltro {

// Whether this process was forked from one that had called the library, as a host's child may be; if so, says so in
// the log, naming `call`, which the caller then refuses: once for each call in each such process. `call` names a call
// for as long as the process lives. Such a process has none of the library's threads, and its copy of the library's
// state and locks is what they were at the fork, held perhaps by a thread that did not come with it: it may call
// nothing of the library until it execs. The first process that asks is the library's; a child forked before then is a
// process of its own. Any thread; takes no lock but the log's, which a fork leaves free, and waits for none.
bool RefusedInForkedChild(const char* call);

}  // namespace veltro
