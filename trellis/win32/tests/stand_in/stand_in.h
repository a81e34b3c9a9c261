// The stand-in WebView2 runtime: a WebView2Loader.dll for tests only. It
// implements the loader's entry and the runtime's objects that the engine
// uses, renders nothing, records what the engine does and raises the events
// a test asks for. Everything runs on the thread that created the
// environment, as with the real runtime.
//
// One control entry takes a command as JSON text and answers JSON text
// (valid until the next call on the same thread):
//   {"do":"configure", "environment":"ok" | "fail:<hresult>",
//                      "controller":"ok" | "fail:<hresult>" | "hold",
//                      "navigate":"ok" | "fail:<hresult>"}
//       what the next creations and navigations answer; "hold" keeps a
//       controller's creation waiting until {"do":"complete"}.
//   {"do":"complete"}          completes the held controller creations
//   {"do":"message", "source":…, "text":…}          WebMessageReceived
//   {"do":"new-window", "uri":…}      NewWindowRequested -> {"handled":…}
//   {"do":"resource", "uri":…}        WebResourceRequested, when a filter
//       matches -> {"raised":…, "status":…, "reason":…, "headers":…, "body":…}
//   {"do":"content-loading"}          ContentLoading of a new document
//   {"do":"process-failed", "kind":"browser" | "renderer" | "unresponsive"}
//   {"do":"journal"}   -> every recorded step, in order (objects with "event")
//   {"do":"live"}      -> {"objects":{kind: count}, "tokens": handlers added
//                         and not removed}
//   {"do":"reset"}     forgets the journal and the configuration
// Events go to the newest web view that is not closed. Each step is also
// written as a line of JSON to the file NORVA_STAND_IN_JOURNAL names, if
// set; a WM_COPYDATA message with a command to a view's window (class
// "StandInWebView") runs it on that view, its answer recorded as a "result".
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

const char* StandInControl(const char* command);

#ifdef __cplusplus
}
#endif
