// A release whose client fails while starting: it says it loaded, then throws before it
// could ever report readiness, so only the watchdog can recover the program.
await window.__QUILLET_NATIVE__.invoke("test:report", { line: "loaded" });
throw new Error("the client failed to start");
