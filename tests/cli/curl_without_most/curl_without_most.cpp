// A library that takes libcurl's file name (libcurl.so.4) but has only its
// first function: what the agent meets where the installed library is not
// the one it was built for. The agent must send no ping and run on.
extern "C" int curl_global_init(long) { return 0; }
