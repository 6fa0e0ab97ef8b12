-- The browser that started a sign-in: the hash of the nonce cookie set at the start, which the
-- callback must bring back.
ALTER TABLE auth_attempts ADD COLUMN nonce_hash TEXT;

-- What a rotated app refresh token was replaced by, so that a repeat of it within the short grace
-- window (two windows of one installation refreshing at once) gets the same successor. The successor
-- is kept as its hash and sealed with a key derived from the rotated token, never in clear.
ALTER TABLE refresh_tokens ADD COLUMN rotated_at_unix INTEGER;
ALTER TABLE refresh_tokens ADD COLUMN successor_hash TEXT;
ALTER TABLE refresh_tokens ADD COLUMN successor_sealed TEXT;
