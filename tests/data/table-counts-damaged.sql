-- Damages a saved part document: every stored "Nobjects" (the row count of
-- the setup tables) becomes 1,000,000,000 while the rows stay as they were.
UPDATE storage_values SET integer = 1000000000
 WHERE name = X'4E006F0062006A006500630074007300';
