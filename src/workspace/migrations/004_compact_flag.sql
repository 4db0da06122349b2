-- Whether a copy's document is already in the form a restore answers with (one JSON
-- value, compacted, with the writer's escapes), so that a restore can send it as
-- stored. NULL: not known yet, for copies stored before the flag; the first restore of
-- such a copy fills it in.
-- up
ALTER TABLE workspace_current ADD COLUMN compact INTEGER;
ALTER TABLE workspace_backups ADD COLUMN compact INTEGER;
ALTER TABLE workspace_snapshots ADD COLUMN compact INTEGER;
-- down
ALTER TABLE workspace_snapshots DROP COLUMN compact;
ALTER TABLE workspace_backups DROP COLUMN compact;
ALTER TABLE workspace_current DROP COLUMN compact;
