/* Behaviour shared by the generated pages. */
// The carousels move their track by its left edge rather than by a 3D
// transform: a transformed track is a layer of its own that the engine paints
// and keeps far beyond the few slides it shows (some 18 MiB on the home page).
var carouselMotion = {useTransform: false, easing: 'swing'};
var bookCarousel = $.extend({
  lazyLoad: 'ondemand',
  infinite: true,
  slidesToShow: 6,
  slidesToScroll: 6
}, carouselMotion);
var bookRating = {
  glyphicon: false,
  ratingClass: 'rating-fa',
  size: 'xs',
  step: 1,
  showClear: false,
  showCaption: false,
  readOnly: true
};
var pageImages = null;

// A home section is set up (ratings, carousel, ratings of the carousel's
// copies, in the order the page always did it) only when it comes within
// a quarter of a window's height of the window: sections the member never
// scrolls to cost their markup alone, not some hundred widgets and handlers
// each.
var sectionWatch = null;

// The banners turn only while someone may be watching: not while the page is
// hidden (another pane in front, the window minimised) nor after half a minute
// without the member touching the window. A turning banner keeps the engine
// painting, some ten percent of a core for nobody.
var bannerIdleMs = 30000;
var lastInput = Date.now();

function keepBannersFor(banner) {
  var playing = true;
  function update() {
    var wanted = !document.hidden && Date.now() - lastInput < bannerIdleMs;
    if (wanted === playing || !banner.hasClass('slick-initialized')) return;
    playing = wanted;
    banner.slick(wanted ? 'slickPlay' : 'slickPause');
  }
  $(document).on('mousemove keydown wheel mousedown touchstart', function () {
    lastInput = Date.now();
    if (!playing) update();
  });
  document.addEventListener('visibilitychange', update);
  setInterval(update, 5000);
  update();
}

function setUpSection(item) {
  var $item = $(item);
  if ($item.data('setUp')) return;
  $item.data('setUp', true);
  $item.find('.rating-detail').rating(bookRating);
  $item.find('.multiple-items').slick(bookCarousel);
  // The copies the carousel made get their own.
  $item.find('.rating-detail').rating(bookRating);
  if (pageImages) pageImages.update();
}

function nearWindow(item) {
  var h = window.innerHeight || document.documentElement.clientHeight;
  // A page not yet given a window cannot tell: set up as before.
  if (!h) return true;
  var r = item.getBoundingClientRect();
  return r.bottom >= -h / 4 && r.top <= 1.25 * h;
}

// Sets up the sections near the window at once, so that nothing is ever
// shown half made, and the others when they come near.
function watchSections(items) {
  var later = [];
  items.each(function () {
    if (nearWindow(this)) setUpSection(this);
    else later.push(this);
  });
  if (!later.length) return;
  if (!('IntersectionObserver' in window)) {
    $(later).each(function () { setUpSection(this); });
    return;
  }
  if (!sectionWatch) {
    sectionWatch = new IntersectionObserver(function (entries) {
      entries.forEach(function (e) {
        if (!e.isIntersecting) return;
        sectionWatch.unobserve(e.target);
        setUpSection(e.target);
      });
    }, {rootMargin: '25% 0px'});
  }
  later.forEach(function (item) { sectionWatch.observe(item); });
}

// Adds the home sections of a further page ("Selebihnya") before the marker
// and sets them up like the page's own, without loading the whole page
// again. False when this page has no sections to add to.
function appendSections(html) {
  var box = document.getElementById('myBooks');
  if (!box || typeof $.fn.slick !== 'function' || typeof $.fn.rating !== 'function') return false;
  var marker = null;
  for (var n = box.firstChild; n; n = n.nextSibling)
    if (n.nodeType === 8 && n.nodeValue === 'KONTEN') marker = n;
  var holder = document.createElement('div');
  holder.innerHTML = html;
  var added = $(holder).children();
  var part = document.createDocumentFragment();
  while (holder.firstChild) part.appendChild(holder.firstChild);
  box.insertBefore(part, marker);
  if (!pageImages) pageImages = new LazyLoad({elements_selector: '.lazyload'});
  watchSections(added.filter('.section-item'));
  pageImages.update();
  return true;
}

// Adds the rows of a further chart page before the marker, sets them up as
// the page's load does (service markup, ratings, images) and puts in the
// button for the page after. False when this page has no chart list.
function appendChartRows(html, moreLink) {
  var list = document.getElementById('listChart');
  if (!list || typeof $.fn.rating !== 'function' || typeof showSafeMarkup !== 'function') return false;
  var marker = null;
  for (var n = list.firstChild; n; n = n.nextSibling)
    if (n.nodeType === 8 && n.nodeValue === 'LAST') marker = n;
  var holder = document.createElement('div');
  holder.innerHTML = html;
  showSafeMarkup(holder);
  $(holder).find('.rating-detail').rating(bookRating);
  var part = document.createDocumentFragment();
  while (holder.firstChild) part.appendChild(holder.firstChild);
  list.insertBefore(part, marker);
  var more = document.getElementById('loadMore');
  if (more) more.outerHTML = moreLink;
  if (pageImages) pageImages.update();
  else pageImages = new LazyLoad({elements_selector: '.lazyload'});
  return true;
}

$(document).ready(function () {
  // Filter menu: the chosen label is what the search sends as its concept.
  $('.search-panel .dropdown-menu').find('a').click(function (e) {
    e.preventDefault();
    var param = $(this).attr('href').replace('#', '');
    var concept = $(this).text();
    $('.search-panel span#search_concept').text(concept);
    $('.input-group #search_param').val(param);
  });

  // Account menu opens on hover, with the page dimmed behind it.
  $('.dropdown').hover(function () {
    $(this).find('.login-inner').stop(true, true).fadeIn('fast');
    $(this).toggleClass('open');
    $('#overlay').show();
  }, function () {
    $(this).find('.login-inner').stop(true, true).fadeOut('fast');
    $(this).toggleClass('open');
    $('#overlay').hide();
  });
  // The avatar only opens the menu; its empty address would reload the page.
  $('.login-wrap > a').click(function (e) {
    e.preventDefault();
  });

  var lazy = pageImages = new LazyLoad({elements_selector: '.lazyload'});

  // Only the banner shown is a tab stop: the others and the carousel's copies
  // are hidden from screen readers and wait their turn.
  $('.banner').on('init reInit afterChange', function () {
    $(this).find('.slick-slide').each(function () {
      var hidden = $(this).attr('aria-hidden') === 'true';
      $(this).find('[role="link"]').attr('tabindex', hidden ? '-1' : '0');
    });
  });
  $('.banner').slick($.extend({
    lazyLoad: 'ondemand',
    infinite: true,
    dots: true,
    autoplay: true,
    autoplaySpeed: 2000,
    arrows: false
  }, carouselMotion));
  keepBannersFor($('.banner'));

  watchSections($('#myBooks > .section-item'));
  // Ratings outside the home sections, if a page has any.
  $('.rating-detail').not('.section-item .rating-detail').rating(bookRating);

  // The carousels copy their slides; let the loader see the copies too.
  lazy.update();
});
