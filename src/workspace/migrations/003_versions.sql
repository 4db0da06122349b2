-- Snapshots of the current copy spread over time, beside the 20 newest backups, and the
-- revision of the current copy that conditional saves compare against.
-- up
CREATE TABLE IF NOT EXISTS workspace_snapshots (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at TEXT NOT NULL,
  app_version TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  content TEXT NOT NULL,
  reason TEXT NOT NULL CHECK (reason IN ('tier', 'restore', 'backup'))
);
CREATE INDEX IF NOT EXISTS idx_workspace_snapshots_created_at
  ON workspace_snapshots(created_at);
CREATE TABLE IF NOT EXISTS workspace_revision (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  revision INTEGER NOT NULL
);
INSERT OR IGNORE INTO workspace_revision(id, revision) VALUES(1, 0);
-- down
DROP TABLE IF EXISTS workspace_revision;
DROP TABLE IF EXISTS workspace_snapshots;
