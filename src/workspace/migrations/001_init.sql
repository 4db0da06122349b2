-- Every save and every explicit backup adds one row; the store keeps the newest 20.
-- up
CREATE TABLE IF NOT EXISTS workspace_backups (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at TEXT NOT NULL,
  app_version TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  content TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_workspace_backups_created_at
  ON workspace_backups(created_at DESC);
-- down
DROP TABLE IF EXISTS workspace_backups;
