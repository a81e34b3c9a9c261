// The stand-in WebView2 runtime: a WebView2Loader.dll for tests only. It
// implements the loader's entry and the runtime's objects that the engine
// uses, renders nothing, records what the engine does and raises the events
// a test asks for. Everything runs on the thread that created the
// environment, as with the real runtime, and keeps the runtime's rules:
// - every event and every completion comes from the thread's message queue,
//   never from inside the call that caused it, and none comes while one of
//   the engine's handlers runs: a loop inside a handler that waits for the
//   runtime waits for ever (each time it would have been delivered the
//   journal gets a "held" step and stderr a line);
// - a view that is closed, by Close or by the end of its browser process,
//   answers HRESULT_FROM_WIN32(ERROR_INVALID_STATE) to its calls (Close
//   aside) and lets go of the engine's event handlers; an environment whose
//   browser process ended makes no more views (their creation completes
//   with that error).
//
// One control entry takes a command as JSON text and answers JSON text
// (valid until the next call on the same thread):
//   {"do":"configure", "environment":"ok" | "fail:<hresult>" | "fail-later:<hresult>" | "hold",
//                      "controller":"ok" | "fail:<hresult>" | "hold",
//                      "navigate" | "reload" | "post" | "script":"ok" | "fail:<hresult>",
//                      "post-limit":"<characters>"}
//       what the next creations and calls answer: "fail:" at once, from the
//       call; "fail-later:" in the completion; "hold" keeps the creation
//       waiting until {"do":"complete"}. "post" is PostWebMessageAsJson,
//       "script" ExecuteScript; a refused call is in the journal with
//       "refused":<hresult>. A message longer than "post-limit" is refused
//       with E_INVALIDARG, as one too large for the runtime.
//   {"do":"complete"}      completes the held creations, from the queue
//                          -> {"completed":<how many>}
// The commands that raise an event raise it from the queue on the newest
// view that is not closed and answer once it ran, running the thread's
// messages meanwhile ({"error":…} when it could not run within ten seconds):
//   {"do":"message", "source":…, "text":…}          WebMessageReceived
//   {"do":"new-window", "uri":…}      NewWindowRequested -> {"handled":…},
//       or {"deferred":true} when the engine took the request's deferral;
//       either way the journal gets a "new window answered" step with
//       "uri" and "handled" once the request is answered
//   {"do":"resource", "uri":…}        WebResourceRequested, when a filter
//       matches -> {"raised":…, "response":{"status":…, "reason":…,
//                                           "headers":…, "body":…}}
//   {"do":"content-loading", "source":…}   ContentLoading of a new document,
//       at `source` when given (what the view's Source answers from now)
//   {"do":"process-failed", "kind":"browser" | "renderer" | "unresponsive" | "gpu"}
//       "browser" closes every view of that view's environment at once and
//       raises the event on each; "unresponsive" leaves the renderer not
//       answering: ExecuteScript's completions wait until {"do":"responsive"}
//       (the runtime raises it again every few seconds meanwhile: a test
//       repeats the command)
//   {"do":"responsive"}  the renderer answers again: the completions it
//                        held come, from the queue
//   {"do":"journal"}   -> every recorded step, in order (objects with
//       "event"; those about one view name it as "view":<number>, the
//       number its "controller" step gave it)
//   {"do":"live"}      -> {"objects":{kind: count}, "tokens": handlers added
//                         and not removed nor let go by a closed view},
//                         counting what was made since the last reset
//   {"do":"reset"}     forgets the journal, the configuration, the held
//                      creations, and starts the counters again
// Each step is also written as a line of JSON to the file
// NORVA_STAND_IN_JOURNAL names, if set; a WM_COPYDATA message with a command
// to a view's window (class "StandInWebView") runs it on that view, its
// answer recorded as a "result".
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

const char* StandInControl(const char* command);

#ifdef __cplusplus
}
#endif
