;;; init.el --- a configuration -*- lexical-binding: t -*-
(setq org-directory "~/org"
      org-agenda-files '("~/org/todo.org" "~/org/work/"))
(setq org-todo-keywords '((sequence "TODO(t)" "NEXT(n)" "|" "DONE(d!)")))
(use-package org
  :config
  (setq org-capture-templates
        `(("t" "Todo" entry (file+headline ,(concat org-directory "/todo.org") "Inbox")
           "* TODO %?\n  %i\n  %a"))))
(map! :map org-mode-map "C-c x" #'org-todo)
(define-key org-mode-map (kbd "C-c y") 'org-next-visible-heading)
?\C-x ?a #b101 1.5e3 [vector of "things"] #'(lambda (x) x)
