(setq a "unterminated
(foo . )
