// Tells the benchmark's local listener that the page has loaded.
window.addEventListener("load", () => {
  const port = new URLSearchParams(location.search).get("port");
  new Image().src = `http://127.0.0.1:${port}/loaded`;
});
