// Tells the benchmark's listener, which served this page, that the page has loaded.
window.addEventListener("load", () => {
  new Image().src = "/loaded";
});
