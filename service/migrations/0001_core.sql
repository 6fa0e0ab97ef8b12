-- Service-wide settings such as the generated token-signing secret.
CREATE TABLE settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE organisations (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  email_domain TEXT,
  timezone TEXT NOT NULL DEFAULT 'UTC',
  week_start_day INTEGER NOT NULL DEFAULT 1 CHECK (week_start_day BETWEEN 1 AND 7),
  default_currency TEXT,
  active_currencies TEXT NOT NULL DEFAULT '[]',
  default_hourly_rate_minor INTEGER,
  default_capacity_seconds INTEGER NOT NULL DEFAULT 144000,
  timer_mode TEXT NOT NULL DEFAULT 'duration' CHECK (timer_mode IN ('duration', 'clock')),
  gamification_enabled INTEGER NOT NULL DEFAULT 0,
  onboarding_completed_at TEXT,
  onboarding_skipped_at TEXT,
  proposal_business_name TEXT,
  proposal_logo_data_url TEXT,
  proposal_label TEXT,
  proposal_accent_color TEXT,
  proposal_address TEXT,
  proposal_email TEXT,
  proposal_phone TEXT,
  proposal_website TEXT,
  proposal_footer TEXT,
  proposal_default_terms TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX organisations_email_domain ON organisations (email_domain);

CREATE TABLE users (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  email TEXT NOT NULL UNIQUE,
  timezone TEXT NOT NULL DEFAULT 'UTC',
  weekly_capacity_seconds INTEGER NOT NULL DEFAULT 144000,
  avatar_url TEXT,
  is_contractor INTEGER NOT NULL DEFAULT 0,
  is_platform_admin INTEGER NOT NULL DEFAULT 0,
  archived_at TEXT,
  created_at TEXT NOT NULL
);

CREATE TABLE memberships (
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  role TEXT NOT NULL CHECK (role IN ('admin', 'manager', 'member')),
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'inactive')),
  has_access_to_all_future_projects INTEGER NOT NULL DEFAULT 0,
  default_billable_rate_minor INTEGER,
  cost_rate_minor INTEGER,
  created_at TEXT NOT NULL,
  PRIMARY KEY (org_id, user_id)
);
CREATE INDEX memberships_user ON memberships (user_id);

-- How a person proved who they are: "local" or a Smartsheet region.
CREATE TABLE identities (
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  provider TEXT NOT NULL CHECK (provider IN ('local', 'smartsheet_us', 'smartsheet_eu', 'smartsheet_au')),
  subject TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (provider, subject)
);

CREATE TABLE org_features (
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  feature_key TEXT NOT NULL,
  enabled INTEGER NOT NULL,
  PRIMARY KEY (org_id, feature_key)
);

-- One row per signed-in browser or app installation.
CREATE TABLE sessions (
  id TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  client TEXT NOT NULL CHECK (client IN ('web', 'desktop', 'ios', 'android')),
  installation_id TEXT,
  device_name TEXT,
  created_at TEXT NOT NULL,
  last_refreshed_at TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  revoked_at TEXT
);
CREATE INDEX sessions_user ON sessions (user_id, revoked_at);

-- Refresh tokens are kept only as SHA-256 hashes; a rotated one keeps its row to detect reuse.
CREATE TABLE refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions (id) ON DELETE CASCADE,
  created_at TEXT NOT NULL,
  rotated_at TEXT
);
CREATE INDEX refresh_tokens_session ON refresh_tokens (session_id);

-- A sign-in that went to the identity provider and has not come back yet.
CREATE TABLE auth_attempts (
  state_hash TEXT PRIMARY KEY,
  region TEXT NOT NULL,
  client TEXT NOT NULL,
  app_challenge TEXT,
  expires_at INTEGER NOT NULL
);

-- One-time codes handed to an app through its deep link, bound to the app's challenge.
CREATE TABLE auth_codes (
  code_hash TEXT PRIMARY KEY,
  org_id TEXT NOT NULL REFERENCES organisations (id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users (id) ON DELETE CASCADE,
  client TEXT NOT NULL,
  app_challenge TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  used_at TEXT
);
