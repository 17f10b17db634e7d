;;; lorvi.el --- Lay out C, C++ and Java with lorvi  -*- lexical-binding: t -*-

;; Version: 1.0
;; Package-Requires: ((emacs "26.1"))
;; Keywords: c, languages, tools
;; SPDX-License-Identifier: MIT

;; This file is not part of GNU Emacs.

;;; Commentary:

;; Lays out the current buffer, or the lines of a region, with lorvi:
;;
;;   M-x lorvi-format-buffer    the whole buffer
;;   M-x lorvi-format-region    only the region's lines (lorvi --lines=A:B)
;;   M-x lorvi-format-on-save-mode
;;                              a buffer-local minor mode: the buffer is laid
;;                              out before each save
;;
;; For instance, in an init file:
;;
;;   (require 'lorvi)
;;   (dolist (hook '(c-mode-hook c++-mode-hook java-mode-hook))
;;     (add-hook hook #'lorvi-format-on-save-mode))
;;
;; The buffer's text goes to "lorvi --stdout --assume-filename=NAME" on
;; standard input, NAME being the file the buffer visits (so that its
;; .editorconfig applies) or, for a buffer that visits none, a name from its
;; major mode.  Only when lorvi exits 0 is its standard output taken, with
;; `replace-buffer-contents', so that point, the markers and the unchanged
;; text stay, and one undo takes it all back.  Otherwise the buffer is left
;; as it was, and the first line of lorvi's message (its standard error,
;; which never reaches the buffer) goes to the echo area.

;;; Code:

(defgroup lorvi nil
  "Lay out C, C++ and Java buffers with lorvi."
  :group 'tools
  :prefix "lorvi-")

(defcustom lorvi-program "lorvi"
  "The lorvi program: a name looked up in the variable `exec-path', or a file."
  :type 'string
  :group 'lorvi)

(defun lorvi--assumed-name ()
  "The name lorvi lays the buffer out as: its language and its .editorconfig."
  (or buffer-file-name
      (expand-file-name (cond ((derived-mode-p 'java-mode) "x.java")
                              ((derived-mode-p 'c++-mode) "x.cpp")
                              (t "x.c"))
                        default-directory)))

(defun lorvi--first-line (file)
  "The first line of FILE that is not blank, or nil."
  (with-temp-buffer
    (insert-file-contents file)
    (goto-char (point-min))
    (when (re-search-forward "[^ \t\n]" nil t)
      (buffer-substring (line-beginning-position) (line-end-position)))))

(defun lorvi--run (&optional first last)
  "Lay out the current buffer with lorvi, or only lines FIRST to LAST.
Return non-nil when lorvi succeeded, nil after a message when it failed."
  (let ((output (generate-new-buffer " *lorvi*"))
        (errors (make-temp-file "lorvi"))
        (args (append (list "--stdout"
                            (concat "--assume-filename=" (lorvi--assumed-name)))
                      (and first
                           (list (format "--lines=%d:%d" first last))))))
    (unwind-protect
        (save-restriction
          (widen)
          (let* ((coding-system-for-write 'utf-8-unix)
                 (coding-system-for-read 'utf-8-unix)
                 (status (condition-case err
                             (apply #'call-process-region
                                    (point-min) (point-max) lorvi-program
                                    nil (list output errors) nil args)
                           (error (error-message-string err)))))
            (cond
             ((not (eql status 0))
              (message "%s"
                       (or (and (integerp status) (lorvi--first-line errors))
                           (format "lorvi: %s: %s" lorvi-program
                                   (if (integerp status)
                                       (format "exit %d" status)
                                     status))))
              nil)
             ((zerop (compare-buffer-substrings nil nil nil output nil nil))
              t)
             (t (replace-buffer-contents output) t))))
      (kill-buffer output)
      (delete-file errors))))

;;;###autoload
(defun lorvi-format-buffer ()
  "Lay out the whole buffer with lorvi.
On failure the buffer is left as it was and lorvi's message is shown."
  (interactive)
  (lorvi--run))

;;;###autoload
(defun lorvi-format-region (start end)
  "Lay out the lines from START to END with lorvi.
The other lines are left as they are.  A region that ends at the
beginning of a line does not take that line."
  (interactive "r")
  (let* ((first (line-number-at-pos (min start end) t))
         (stop (max start end))
         (last (line-number-at-pos stop t)))
    (when (and (> last first)
               (save-excursion (goto-char stop) (bolp)))
      (setq last (1- last)))
    (lorvi--run first last)))

;;;###autoload
(define-minor-mode lorvi-format-on-save-mode
  "Lay out the buffer with lorvi before each save.
When lorvi fails the buffer is saved as it is, and lorvi's message is shown."
  :lighter " Lorvi"
  :group 'lorvi
  (if lorvi-format-on-save-mode
      (add-hook 'before-save-hook #'lorvi-format-buffer nil t)
    (remove-hook 'before-save-hook #'lorvi-format-buffer t)))

(provide 'lorvi)

;;; lorvi.el ends here
