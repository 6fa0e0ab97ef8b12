// Observes the page from inside and reports each finding to the shell, which prints it
// on standard error for the integration test to read.
const native = window.__QUILLET_NATIVE__;

function report(line) {
  return native.invoke("test:report", { line });
}

async function probe() {
  await report(`secure-context ${window.isSecureContext} subtle ${typeof crypto.subtle?.digest === "function"}`);
  await report(`theme-script ${window.__themeScriptRan === true}`);

  // An injected inline script has no matching hash and must be blocked.
  const injected = document.createElement("script");
  injected.textContent = "window.__injectedRan = true;";
  document.head.appendChild(injected);
  await new Promise((resolve) => setTimeout(resolve, 50));
  await report(`injected-script ${window.__injectedRan === true}`);

  await report(`frozen ${Object.isFrozen(native)} platform ${native.platform}`);

  await native.invoke("timer_set_recording", { recording: true, label: "Write report" });
  const state = await native.invoke("timer_get_state");
  await report(`round-trip ${JSON.stringify(state)}`);

  try {
    await native.invoke("take_pending_native_events");
    await report("unknown-command resolved");
  } catch (error) {
    await report(`unknown-command ${error}`);
  }

  const delivered = new Promise((resolve) => {
    native.listen("probe-event", (payload) => resolve(payload));
  });
  await native.invoke("test:emit", { event: "probe-event", payload: { ok: "yes \u2028 </script>" } });
  await report(`event ${JSON.stringify(await delivered)}`);

  native.listen("native-auth-callback", (payload) => {
    report(`auth-callback ${JSON.stringify(payload)}`);
  });
  native.listen("tray-resume-latest", (payload) => {
    report(`tray-resume-latest ${JSON.stringify(payload)}`);
  });
  document.addEventListener("visibilitychange", () => {
    report(`visibility ${document.visibilityState}`);
  });
  await native.invoke("frontend_ready");
  await report("ready");
}

probe().catch((error) => report(`probe-failed ${error}`));
