-- Adds the bearer token from QUILLET_BENCH_TOKEN and, when QUILLET_BENCH_DELAY_MS is set, waits
-- that long between requests on each connection so the total rate stays near a target.
-- QUILLET_BENCH_METHOD and QUILLET_BENCH_BODY turn the request into a JSON write;
-- QUILLET_BENCH_HEADER ("Name: value") adds one more header.
local token = os.getenv("QUILLET_BENCH_TOKEN")
if token and token ~= "" then
  wrk.headers["Authorization"] = "Bearer " .. token
end
local method = os.getenv("QUILLET_BENCH_METHOD")
if method and method ~= "" then
  wrk.method = method
  wrk.body = os.getenv("QUILLET_BENCH_BODY") or "{}"
  wrk.headers["Content-Type"] = "application/json"
end
local header = os.getenv("QUILLET_BENCH_HEADER")
if header and header ~= "" then
  local name, value = header:match("^([^:]+):%s*(.*)$")
  wrk.headers[name] = value
end
local delay_ms = tonumber(os.getenv("QUILLET_BENCH_DELAY_MS") or "")
if delay_ms then
  function delay()
    return delay_ms
  end
end
