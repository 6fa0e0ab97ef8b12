-- Money, rates and budgets can pass 2^31 minor units (a budget of 30 million in cents does).
-- SQLite's INTEGER already holds 64 bits, so there is nothing to change here; the PostgreSQL form
-- beside this file widens the same columns to BIGINT. The statement below only keeps the version.
SELECT 1;
