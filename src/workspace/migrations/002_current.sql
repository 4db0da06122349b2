-- The one current copy of the workspace, replaced by every save.
-- up
CREATE TABLE IF NOT EXISTS workspace_current (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  updated_at TEXT NOT NULL,
  app_version TEXT NOT NULL,
  bytes INTEGER NOT NULL,
  content TEXT NOT NULL
);
-- down
DROP TABLE IF EXISTS workspace_current;
