// The stand-in for the Xray runtime, built as "qel-xray.exe". Started as
// "qel-xray.exe -configPath <config.json>", it reads that file and behaves
// as its environment says:
//   QEL_FAKE_XRAY_RECORD=<file>    writes what it saw (JSON: argv, cwd,
//                                  open descriptors, stdin, pid, process
//                                  group, the parsed config.json) first
//   QEL_FAKE_XRAY_OUTPUT=<text>    prints it; \n, \r and \\ are decoded
//   QEL_FAKE_XRAY_GRANDCHILD=group|escape
//                                  leaves a child holding stdout, in its own
//                                  process group or escaped into a new
//                                  session, and prints "grandchild <pid>"
//   QEL_FAKE_XRAY_TUN_AFTER_MS=<n> creates the TUN device named by "tunName"
//                                  after n ms, up, and keeps it while it runs,
//                                  taking every packet off it
//   QEL_FAKE_XRAY_TRAFFIC_MS=<n>   once the device is up, every n ms sends a
//                                  datagram out through it (counted as sent)
//                                  and writes a larger one into it (counted
//                                  as received), as a runtime carrying
//                                  someone's traffic would
//   QEL_FAKE_XRAY_EXIT=now         exits (0) at once after the above
//   QEL_FAKE_XRAY_SIGINT=ignore    ignores SIGINT; otherwise SIGINT ends it (0)
//   QEL_FAKE_XRAY_LIFETIME_MS=<n>  ends by itself after n ms (default 60000);
//                                  0 never
// It first reads config.json and the xray.json that it names as a runtime
// would, and refuses what a runtime would not start on or what the engine
// could not have meant: a file that is no JSON object, no TUN inbound named
// as "tunName", or, with a "bindInterface", an outbound (but "blackhole" and
// "loopback") not bound to that interface. A refusal prints
// "fake runtime: refused: <why>" and ends it with exit code 2.
#pragma once

namespace qel::testing::fake_runtime {

constexpr char kRecord[] = "QEL_FAKE_XRAY_RECORD";
constexpr char kOutput[] = "QEL_FAKE_XRAY_OUTPUT";
constexpr char kGrandchild[] = "QEL_FAKE_XRAY_GRANDCHILD";
constexpr char kTunAfterMs[] = "QEL_FAKE_XRAY_TUN_AFTER_MS";
constexpr char kExit[] = "QEL_FAKE_XRAY_EXIT";
constexpr char kSigint[] = "QEL_FAKE_XRAY_SIGINT";
constexpr char kLifetimeMs[] = "QEL_FAKE_XRAY_LIFETIME_MS";
constexpr char kTrafficMs[] = "QEL_FAKE_XRAY_TRAFFIC_MS";

// Every variable above, for tests that clear them between cases.
constexpr const char* kAllVariables[] = {kRecord, kOutput,      kGrandchild, kTunAfterMs,
                                         kExit,   kSigint,      kLifetimeMs, kTrafficMs};

}  // namespace qel::testing::fake_runtime
